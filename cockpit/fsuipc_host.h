// zrx-sim plays FSUIPC: an offset memory that answers the version offsets, applies the
// writes of the request blocks that clients exchange over the simulator's address, and tells
// them in the record and the story. Commands make it vanish, refuse, time out, answer a low
// version or bad data. Runs on the simulator's loop thread, like the world.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/wire_frame.h"
#include "virtual/fsuipc_standin.h"

namespace zrx {
namespace cockpit {

class FsuipcHost {
  public:
    enum class Mode { Answer, Off, Refuse, TimeOut, BadData };

    struct Output {
        std::function<void(const std::string&)> log;    // the record
        std::function<void(const std::string&)> story;  // what a person watching notices
    };

    explicit FsuipcHost(Output output) : output_(std::move(output)) {}

    // One frame of a client; answers the frame to send back, or nothing (time-out mode, or a
    // frame that is not the client's to send). `malformed` is set for a broken payload.
    std::optional<WireBytes> Handle(const WireFrame& frame, std::uint64_t nowMs, bool* malformed);

    // The console's `fsuipc ...` command.
    bool Command(const std::string& arguments, std::string* error);

    // Every write carried out, as "FSUIPC 0x0B46 ← 01 (1 byte)".
    const std::vector<std::string>& Writes() const { return writes_; }

  private:
    Output output_;
    FsuipcMemory memory_;
    Mode mode_ = Mode::Answer;
    bool wideClient_ = false;
    std::vector<std::string> writes_;
};

}  // namespace cockpit
}  // namespace zrx
