/*
 * Implements the shared-memory transport to a peer window. FindPeer stores the peer's window and
 * RegisterMessage stores the message id; CreateArea then makes a named paging-file mapping plus a
 * global atom of the same name and wraps them in a Win32Area that copies the window and message as
 * they stand at that moment. Exchange sends the atom to the peer and turns the outcome into a
 * status, so FindPeer and RegisterMessage must run before CreateArea.
 */
#include "platform/win32/win32_fsuipc.h"

#include <windows.h>

namespace zrx {
namespace {

class Win32Area : public FsuipcArea {
  public:
    Win32Area(HWND window, UINT message, ATOM atom, HANDLE mapping, std::uint8_t* view)
        : window_(window), message_(message), atom_(atom), mapping_(mapping), view_(view) {}
    // Each area owns its atom, view and mapping, and releases all three when it is destroyed.
    ~Win32Area() override {
        ::GlobalDeleteAtom(atom_);
        ::UnmapViewOfFile(view_);
        ::CloseHandle(mapping_);
    }
    Win32Area(const Win32Area&) = delete;
    Win32Area& operator=(const Win32Area&) = delete;

    std::uint8_t* Bytes() override { return view_; }

    FsuipcExchange Exchange(unsigned timeoutMs) override {
        DWORD_PTR answer = 0;
        ::SetLastError(ERROR_SUCCESS);
        // SMTO_BLOCK keeps this thread from handling other messages while it waits; the peer finds
        // the mapping through the atom passed in wParam.
        LRESULT sent = ::SendMessageTimeoutA(window_, message_, static_cast<WPARAM>(atom_), 0,
                                             SMTO_BLOCK, timeoutMs, &answer);
        if (sent != 0) {
            return {FsuipcExchangeStatus::Answered, static_cast<std::uintptr_t>(answer)};
        }
        switch (::GetLastError()) {
            // A zero return with no error set is counted as a timeout, just as ERROR_TIMEOUT is.
            case ERROR_SUCCESS:
            case ERROR_TIMEOUT:
                return {FsuipcExchangeStatus::TimedOut, 0};
            case ERROR_INVALID_WINDOW_HANDLE:
                return {FsuipcExchangeStatus::PeerGone, 0};
            default:
                return {FsuipcExchangeStatus::Failed, 0};
        }
    }

  private:
    HWND window_;
    UINT message_;
    ATOM atom_;
    HANDLE mapping_;
    std::uint8_t* view_;
};

}  // namespace

FsuipcPeer Win32Fsuipc::FindPeer() {
    HWND window = ::FindWindowA(fsuipc::kFsuipcWindowClass, nullptr);
    FsuipcPeer peer = FsuipcPeer::Fsuipc;
    if (window == nullptr) {
        window = ::FindWindowA(fsuipc::kWideClientWindowClass, nullptr);
        peer = FsuipcPeer::WideClient;
    }
    window_ = window;
    // window_ is overwritten on every call, so a failed search clears the peer found earlier.
    return window == nullptr ? FsuipcPeer::None : peer;
}

bool Win32Fsuipc::RegisterMessage() {
    message_ = ::RegisterWindowMessageA(fsuipc::kMessageName);
    return message_ != 0;
}

FsuipcAreaStatus Win32Fsuipc::CreateArea(const std::string& name,
                                         std::unique_ptr<FsuipcArea>* area) {
    ATOM atom = ::GlobalAddAtomA(name.c_str());
    if (atom == 0) {
        return FsuipcAreaStatus::AtomFailed;
    }
    HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          static_cast<DWORD>(fsuipc::kAreaSize), name.c_str());
    // ERROR_ALREADY_EXISTS means a mapping of this name is already in use and its contents would
    // be shared, so that case is treated as a failure too.
    if (mapping == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        if (mapping != nullptr) {
            ::CloseHandle(mapping);
        }
        ::GlobalDeleteAtom(atom);
        return FsuipcAreaStatus::MappingFailed;
    }
    void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (view == nullptr) {
        ::CloseHandle(mapping);
        ::GlobalDeleteAtom(atom);
        return FsuipcAreaStatus::ViewFailed;
    }
    *area = std::make_unique<Win32Area>(static_cast<HWND>(window_), message_, atom, mapping,
                                        static_cast<std::uint8_t*>(view));
    return FsuipcAreaStatus::Ok;
}

}  // namespace zrx
