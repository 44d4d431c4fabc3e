/*
 * Starts a helper program from this test program's folder and talks to it in lines over two
 * anonymous pipes. The constructor waits for the peer's first line, ready, and kills the peer
 * otherwise. Send writes one command line, Answer polls for the next reply line, and Ask does both
 * in turn. The destructor closes the peer's input so it can end on its own, waits for it, and
 * kills it if it is still running.
 */
#include <windows.h>

#include <string>

#include "tests/platform/peer_process.h"

namespace zrx {

namespace {

// Builds the program's own folder plus program plus .exe; a module path that GetModuleFileNameW
// fails to get, or truncates at MAX_PATH, gives an empty string.
std::wstring PeerPath(const std::string& program) {
    wchar_t self[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::wstring path(self, length);
    // With no separator, find_last_of gives npos, and npos + 1 wraps to 0, leaving only the
    // program name.
    return path.substr(0, path.find_last_of(L"\\/") + 1) +
           std::wstring(program.begin(), program.end()) + L".exe";
}

}  // namespace

struct PeerProcess::Impl {
    HANDLE process = nullptr;
    HANDLE input = nullptr;   // the peer's standard input, our end
    HANDLE output = nullptr;  // the peer's standard output, our end
    // Bytes read past the last complete line, kept for the next Answer.
    std::string buffered;
};

PeerProcess::PeerProcess(const std::string& program) : impl_(std::make_unique<Impl>()) {
    // Both pipes start out inheritable; right after, our ends are made non-inheritable, so the
    // child holds only its own ends and closing ours reaches it as end of input.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr;
    if (!::CreatePipe(&childInput, &impl_->input, &inherit, 0)) {
        return;
    }
    if (!::CreatePipe(&impl_->output, &childOutput, &inherit, 0)) {
        ::CloseHandle(childInput);
        return;
    }
    ::SetHandleInformation(impl_->input, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(impl_->output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    // Standard error shares the output pipe, so Answer sees error text as ordinary lines.
    startup.hStdError = childOutput;
    PROCESS_INFORMATION info{};
    std::wstring path = PeerPath(program);
    std::wstring commandLine = L"\"" + path + L"\"";
    if (::CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &info)) {
        ::CloseHandle(info.hThread);
        impl_->process = info.hProcess;
    }
    ::CloseHandle(childInput);
    ::CloseHandle(childOutput);
    // Our copies of the child's ends are closed before this, so once the peer exits the pipe
    // breaks and Answer returns at once. A peer whose first line is not ready is killed, so
    // Started then reports false.
    if (impl_->process != nullptr && Answer() != "ready") {
        Kill();
    }
}

PeerProcess::~PeerProcess() {
    if (impl_->input != nullptr) {
        ::CloseHandle(impl_->input);  // end of input: the peer ends
        impl_->input = nullptr;
    }
    // The peer gets five seconds to end after its input closes.
    if (impl_->process != nullptr && ::WaitForSingleObject(impl_->process, 5000) != WAIT_OBJECT_0) {
        Kill();  // a peer stuck in a wait is not left behind
    }
    if (impl_->process != nullptr) {
        ::CloseHandle(impl_->process);
    }
    if (impl_->output != nullptr) {
        ::CloseHandle(impl_->output);
    }
}

bool PeerProcess::Started() const {
    // Running means started and not yet exited, checked with a zero timeout so it never blocks.
    return impl_->process != nullptr && ::WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT;
}

void PeerProcess::Send(const std::string& command) {
    if (impl_->input == nullptr) {
        return;
    }
    std::string line = command + "\n";
    DWORD written = 0;
    ::WriteFile(impl_->input, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string PeerProcess::Answer() {
    // Only the 5 ms sleeps count toward the 30000 ms limit; time spent blocked in ReadFile does
    // not.
    for (int waited = 0; impl_->output != nullptr && waited < 30000;) {
        std::size_t end = impl_->buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = impl_->buffered.substr(0, end);
            impl_->buffered.erase(0, end + 1);
            // A CR before the LF is dropped, so a peer that writes CR LF gives the same text.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        DWORD available = 0;
        // PeekNamedPipe fails once the peer has exited and the pipe is broken.
        if (!::PeekNamedPipe(impl_->output, nullptr, 0, nullptr, &available, nullptr)) {
            return {};  // the peer has gone
        }
        if (available == 0) {
            ::Sleep(5);
            waited += 5;
            continue;
        }
        char chunk[256];
        DWORD read = 0;
        if (!::ReadFile(impl_->output, chunk, sizeof(chunk), &read, nullptr) || read == 0) {
            return {};
        }
        impl_->buffered.append(chunk, read);
    }
    return {};
}

std::string PeerProcess::Ask(const std::string& command) {
    Send(command);
    return Answer();
}

void PeerProcess::Kill() {
    if (impl_->process != nullptr) {
        ::TerminateProcess(impl_->process, 9);
        ::WaitForSingleObject(impl_->process, INFINITE);
    }
}

int PeerProcess::WaitForExit() {
    if (impl_->process == nullptr) {
        return -1;
    }
    ::WaitForSingleObject(impl_->process, INFINITE);
    DWORD code = 0;
    // -1 means there was no process, or its exit code could not be read.
    return ::GetExitCodeProcess(impl_->process, &code) ? static_cast<int>(code) : -1;
}

}  // namespace zrx
