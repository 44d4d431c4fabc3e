// A simulator that dies without its quit message (killed, crashed) leaves CallDispatch
// failing. Every program then ends as on quit, so the simulator's next start of it is not
// refused as a second instance: at once when the connection is lost, and after two seconds
// without a successful poll for any other failure.
#pragma once

#include <cstdint>

#include "platform/simconnect.h"

namespace zrx {

class LostConnectionWatch {
  public:
    static constexpr std::uint64_t kFailureLimitMs = 2000;

    // Takes one poll's result: true once the connection counts as lost.
    bool Lost(SimResult result, std::uint64_t nowMs) {
        if (result >= 0) {
            failing_ = false;
            return false;
        }
        if (!failing_) {
            failing_ = true;
            failingSince_ = nowMs;
        }
        return result == kSimConnectionLost || nowMs - failingSince_ >= kFailureLimitMs;
    }

  private:
    bool failing_ = false;
    std::uint64_t failingSince_ = 0;
};

}  // namespace zrx
