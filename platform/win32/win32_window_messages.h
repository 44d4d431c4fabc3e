// Window messaging with the window manager's own calls.
#pragma once

#include "platform/window_messages.h"

namespace zrx {

// Holds no fields, so each override goes straight to the window manager and any number of
// instances behave alike; texts are UTF-8 at this interface and UTF-16 at the API.
class Win32WindowMessaging : public WindowMessaging {
  public:
    WindowId FindTopLevelWindow(const std::string& className, const std::string& title) override;
    GlobalAtom AddGlobalAtom(const std::string& text) override;
    void DeleteGlobalAtom(GlobalAtom atom) override;
    std::uint32_t RegisterMessage(const std::string& name) override;
    SendOutcome SendBounded(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam, unsigned timeoutMs) override;
};

}  // namespace zrx
