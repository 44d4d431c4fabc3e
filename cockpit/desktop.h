// The desktop the stand-in simulator plays for window messaging: the global atom table, the
// registered messages, and the outside receiver window of class "TCP_CLIENT" (empty title)
// that takes ZRX-XPNDR's switch texts. The receiver is there and answering unless a command
// takes it away or makes it hang; a hung receiver never answers a send.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/window_wire.h"

namespace zrx {
namespace cockpit {

class Desktop {
  public:
    struct Output {
        std::function<void(const std::string&)> log;    // the simulator's record
        std::function<void(const std::string&)> story;  // what a person watching notices
    };
    enum class Receiver { Absent, Answering, Hung };

    explicit Desktop(Output output);

    void SetReceiver(Receiver receiver);
    // The answer to one request; nothing for a send the receiver does not answer.
    std::optional<WindowWireReply> Handle(const WindowWireRequest& request);
    // Every text the receiver has taken, in order.
    const std::vector<std::string>& ReceivedTexts() const { return received_; }

  private:
    std::optional<WindowWireReply> Send(const WindowWireRequest& request);

    Output output_;
    Receiver receiver_ = Receiver::Answering;
    std::map<std::uint16_t, std::pair<std::string, int>> atoms_;  // text, references
    std::uint16_t nextAtom_ = 0xC000;
    std::map<std::string, std::uint32_t> messages_;  // by upper-case name
    std::uint32_t nextMessage_ = 0xC000;
    std::vector<std::string> received_;
};

}  // namespace cockpit
}  // namespace zrx
