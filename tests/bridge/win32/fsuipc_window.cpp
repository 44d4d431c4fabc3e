// A Windows stand-in for FSUIPC (or WideClient): a window of class UIPCMAIN (or FS98MAIN)
// that answers the registered message "FsasmLib:IPC" by finding the client's mapping through
// the global atom, carrying out its request block, and recording every write.
//   fsuipc_window.exe CLASS RECORD-FILE STOP-FILE [FSUIPC-VERSION]
// It writes "ready" to the record once its window exists, one line per write
// ("MILLISECONDS FSUIPC 0x0B46 ← 01 (1 byte)"), and ends when STOP-FILE appears.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fsuipc.h"
#include "virtual/fsuipc_standin.h"

namespace {

// One memory for the whole process, so values written by one exchange are there for later
// exchanges from any client.
zrx::FsuipcMemory memory;
// Zero until main registers the message; WindowProc checks for zero so no message is taken for an
// exchange before then.
UINT exchangeMessage = 0;
std::string recordPath;
std::string stopPath;

// Steady-clock milliseconds stamp each recorded write; only the differences between stamps carry
// meaning.
std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Opens, appends and closes for every line, so a test reading the file sees each line as soon as
// it is written; if the file cannot be opened the line is dropped.
void Record(const std::string& line) {
    if (FILE* file = std::fopen(recordPath.c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// wParam carries a global atom whose name is the client's mapping name; the answer is 1 only when
// Execute reports the block done, otherwise 0.
LRESULT Exchange(WPARAM atom) {
    char name[256] = {};
    if (::GlobalGetAtomNameA(static_cast<ATOM>(atom), name, sizeof name) == 0) {
        Record("no atom");
        return 0;
    }
    // The mapping is opened and mapped for each message and released before returning, so nothing
    // is held between exchanges.
    HANDLE mapping = ::OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr) {
        Record(std::string("no mapping ") + name);
        return 0;
    }
    LRESULT answer = 0;
    if (void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) {
        std::vector<zrx::FsuipcWrite> writes;
        // Execute works on the shared view in place, so read results land in the block where the
        // client reads them back.
        bool done = memory.Execute(static_cast<std::uint8_t*>(view), zrx::fsuipc::kAreaSize,
                                   NowMs(), &writes);
        for (const zrx::FsuipcWrite& write : writes) {
            Record(std::to_string(write.atMs) + " " + write.Describe());
        }
        answer = done ? 1 : 0;
        ::UnmapViewOfFile(view);
    }
    ::CloseHandle(mapping);
    return answer;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == exchangeMessage && exchangeMessage != 0) {
        return Exchange(wParam);
    }
    if (message == WM_TIMER) {
        // The 20 ms timer set in main polls for the stop file; destroying the window posts
        // WM_QUIT, which ends the message loop.
        if (::GetFileAttributesA(stopPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ::DestroyWindow(window);
        }
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "fsuipc_window CLASS RECORD-FILE STOP-FILE [FSUIPC-VERSION]\n");
        return 2;
    }
    const char* windowClass = argv[1];
    recordPath = argv[2];
    stopPath = argv[3];
    if (argc > 4) {
        // Base 0 lets the version be given in decimal, in hex with 0x, or in octal with a leading
        // 0.
        memory.SetFsuipcVersion(static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 0)));
    }
    exchangeMessage = ::RegisterWindowMessageA(zrx::fsuipc::kMessageName);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = windowClass;
    if (::RegisterClassA(&wc) == 0) {
        std::fprintf(stderr, "cannot register the window class\n");
        return 1;
    }
    HWND window = ::CreateWindowA(windowClass, windowClass, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "cannot create the window (%lu)\n", ::GetLastError());
        return 1;
    }
    ::SetTimer(window, 1, 20, nullptr);
    // Written only after the window exists, so a test that waits for "ready" can then find the
    // window by its class.
    Record("ready");
    MSG message;
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return 0;
}
