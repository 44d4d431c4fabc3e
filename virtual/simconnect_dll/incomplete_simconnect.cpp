// A SimConnect.dll that opens but lacks every other function: loading it must fail the Open.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT
    __stdcall SimConnect_Open(HANDLE* handle, LPCSTR, HWND, DWORD, HANDLE, DWORD) {
    static int token;
    if (handle) {
        *handle = &token;
    }
    return S_OK;
}
