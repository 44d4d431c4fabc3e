/*
 * Carries the WindowMessaging calls to the Win32 API. Every text is converted from UTF-8 with
 * WideFromUtf8 and handed to the wide-character function. Window handles travel as the integer
 * WindowId by reinterpret_cast. Atoms and message numbers come back exactly as the API returns
 * them, so its failure value 0 reaches the caller unchanged.
 */
#include "platform/win32/win32_window_messages.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace zrx {

WindowId Win32WindowMessaging::FindTopLevelWindow(const std::string& className,
                                                  const std::string& title) {
    const std::wstring wideClass = WideFromUtf8(className);
    const std::wstring wideTitle = WideFromUtf8(title);
    // A NULL handle from FindWindowW becomes WindowId 0, the no-window value.
    return reinterpret_cast<WindowId>(FindWindowW(wideClass.c_str(), wideTitle.c_str()));
}

GlobalAtom Win32WindowMessaging::AddGlobalAtom(const std::string& text) {
    return GlobalAddAtomW(WideFromUtf8(text).c_str());
}

void Win32WindowMessaging::DeleteGlobalAtom(GlobalAtom atom) {
    // Atom 0 is skipped, so a failed AddGlobalAtom result may be passed here unchecked.
    if (atom != 0) {
        GlobalDeleteAtom(atom);
    }
}

std::uint32_t Win32WindowMessaging::RegisterMessage(const std::string& name) {
    return RegisterWindowMessageW(WideFromUtf8(name).c_str());
}

SendOutcome Win32WindowMessaging::SendBounded(WindowId window, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam,
                                              unsigned timeoutMs) {
    DWORD_PTR answer = 0;
    // Cleared first so that a failure which sets no error code reads as ERROR_SUCCESS below, not
    // as an error left over from an earlier call.
    SetLastError(ERROR_SUCCESS);
    const LRESULT sent = SendMessageTimeoutW(
        reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
        static_cast<LPARAM>(lParam), SMTO_BLOCK | SMTO_ABORTIFHUNG, timeoutMs, &answer);
    if (sent != 0) {
        return SendOutcome::Handled;
    }
    // A hung receiver may be given up on without a time-out code.
    const DWORD error = GetLastError();
    // ERROR_TIMEOUT and the cleared code both count as TimedOut; any other code, such as one for
    // an invalid window handle, counts as Failed. The reply in answer is never used.
    return error == ERROR_TIMEOUT || error == ERROR_SUCCESS ? SendOutcome::TimedOut
                                                            : SendOutcome::Failed;
}

}  // namespace zrx
