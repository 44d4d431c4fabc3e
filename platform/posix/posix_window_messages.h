// Window messaging on POSIX: the stand-in simulator (cockpit/zrx-sim) plays the desktop, with
// its global atom table, its registered messages and the receiver windows it pretends to
// own. Requests travel over the window wire protocol (platform/common/window_wire.h) to the
// address in ZRX_SIM_ADDRESS, read at every connection. Without a simulator to reach there is
// no window, so texts are dropped as on a desktop without their receiver. Safe from any
// thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/window_wire.h"
#include "platform/common/wire_frame.h"
#include "platform/window_messages.h"

namespace zrx {

class PosixWindowMessaging : public WindowMessaging {
  public:
    // How long a request other than a send waits for its answer.
    static constexpr int kReplyTimeoutMs = 2000;

    PosixWindowMessaging() = default;
    // A fixed address instead of the environment's (tests).
    explicit PosixWindowMessaging(std::string address);
    ~PosixWindowMessaging() override;

    WindowId FindTopLevelWindow(const std::string& className, const std::string& title) override;
    GlobalAtom AddGlobalAtom(const std::string& text) override;
    void DeleteGlobalAtom(GlobalAtom atom) override;
    std::uint32_t RegisterMessage(const std::string& name) override;
    SendOutcome SendBounded(WindowId window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam, unsigned timeoutMs) override;

  private:
    // The answer to `request`, or nothing when there is no desktop or no answer in time
    // (`*late` tells the second).
    std::optional<WindowWireReply> Call(WindowWireRequest request, int timeoutMs,
                                        bool* late = nullptr);
    bool ConnectLocked();
    void DropLocked();

    const bool fixedAddress_ = false;
    const std::string address_;
    std::mutex mutex_;
    std::unique_ptr<WireSocket> socket_;
    WireFrameReader reader_;
    std::uint32_t sequence_ = 0;
};

}  // namespace zrx
