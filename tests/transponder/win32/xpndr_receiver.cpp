// A stand-in for the outside program that owns the "TCP_CLIENT" window (empty title) and
// takes ZRX-XPNDR's switch texts: on every registered "SWITCH" message it reads the text from
// the atom in wParam while it handles the message, and appends it as a line to OUTPUT.
//   xpndr_receiver OUTPUT READY [HANG-TEXT]
// READY is written once the window is up. A text equal to HANG-TEXT keeps the receiver busy
// for 8 s before it answers. The receiver ends when OUTPUT.stop appears, or after 3 minutes.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR kStopTimer = 1;
constexpr DWORD kHangMs = 8000;
constexpr DWORD kLifeMs = 180000;

UINT switchMessage = 0;
std::wstring output;
std::wstring hangText;
DWORD started = 0;

void AppendLine(const std::wstring& text) {
    FILE* file = _wfopen(output.c_str(), L"ab");
    if (file) {
        // The texts are ASCII; written as they came.
        for (wchar_t c : text) {
            std::fputc(static_cast<char>(c), file);
        }
        std::fputc('\n', file);
        std::fclose(file);
    }
}

LRESULT CALLBACK Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == switchMessage && switchMessage != 0) {
        wchar_t text[256] = {0};
        const UINT length = GlobalGetAtomNameW(static_cast<ATOM>(wParam), text, 256);
        const std::wstring received(text, length);
        AppendLine(received + (lParam == 0 ? L"" : L" (lParam not 0)"));
        if (!hangText.empty() && received == hangText) {
            Sleep(kHangMs);
        }
        return 0;
    }
    if (message == WM_TIMER && wParam == kStopTimer) {
        if (GetFileAttributesW((output + L".stop").c_str()) != INVALID_FILE_ATTRIBUTES ||
            GetTickCount() - started > kLifeMs) {
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xpndr_receiver OUTPUT READY [HANG-TEXT]\n");
        return 2;
    }
    output = argv[1];
    if (argc > 3) {
        hangText = argv[3];
    }
    started = GetTickCount();
    switchMessage = RegisterWindowMessageW(L"SWITCH");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Receive;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TCP_CLIENT";
    if (!RegisterClassW(&windowClass)) {
        std::fprintf(stderr, "RegisterClass failed: %lu\n", GetLastError());
        return 1;
    }
    HWND window = CreateWindowExW(0, L"TCP_CLIENT", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (!window) {
        std::fprintf(stderr, "CreateWindow failed: %lu\n", GetLastError());
        return 1;
    }
    SetTimer(window, kStopTimer, 100, nullptr);
    FILE* ready = _wfopen(argv[2], L"wb");
    if (ready) {
        std::fclose(ready);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    return 0;
}
