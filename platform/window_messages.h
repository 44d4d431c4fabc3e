// Window messaging: what it takes to hand a short text to another program's window on the
// same desktop. The caller finds the window by class and title, puts the text into the
// global atom table, sends the window a registered message that names the atom, and deletes
// the atom once the send has returned. The receiver reads the text while it handles the
// message. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace zrx {

using WindowId = std::uintptr_t;   // 0: no window
using GlobalAtom = std::uint16_t;  // 0: no atom

enum class SendOutcome {
    Handled,   // the window handled the message
    TimedOut,  // no answer in time, or its program does not respond at all (hung)
    Failed,    // no such window, or the message could not be sent
};

class WindowMessaging {
  public:
    virtual ~WindowMessaging() = default;

    // The top-level window of class `className` whose title is exactly `title`, or 0.
    virtual WindowId FindTopLevelWindow(const std::string& className, const std::string& title) = 0;
    // Adds `text` (at most 255 bytes) to the global atom table; 0 when it cannot.
    virtual GlobalAtom AddGlobalAtom(const std::string& text) = 0;
    virtual void DeleteGlobalAtom(GlobalAtom atom) = 0;
    // The desktop-wide number of the message registered under `name`; 0 when it cannot.
    virtual std::uint32_t RegisterMessage(const std::string& name) = 0;
    // Sends the message and waits until the window has handled it, for at most `timeoutMs`;
    // a window whose program has stopped responding is given up on at once.
    virtual SendOutcome SendBounded(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam, unsigned timeoutMs) = 0;
};

}  // namespace zrx
