/*
 * Serves the FSUIPC exchanges of clients. Handle answers a find frame with the peer that is
 * present, and answers an exchange frame according to the current mode; Command switches that mode
 * or sets the versions the memory reports. In answer mode the request area is copied and run
 * through the offset memory, and each write it carries out is stored, logged and told to the story
 * before the area goes back with the done answer. The other modes log the exchange, then answer
 * with a status, send no reply, or return the area untouched.
 */
#include "cockpit/fsuipc_host.h"

#include <cstdlib>
#include <cstring>

#include "platform/common/fsuipc_wire.h"

namespace zrx {
namespace cockpit {
namespace {

// strtoul with base 0 takes decimal, hex with 0x, or octal with a leading 0, e.g. "0x20" gives 32;
// trailing characters, as in "12a", or a value above 32 bits fail.
bool ParseValue(const std::string& text, std::uint32_t* value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || parsed > 0xFFFFFFFFul) {
        return false;
    }
    *value = static_cast<std::uint32_t>(parsed);
    return true;
}

}  // namespace

std::optional<WireBytes> FsuipcHost::Handle(const WireFrame& frame, std::uint64_t nowMs,
                                            bool* malformed) {
    *malformed = false;
    // A find frame is answered in every mode, off included, naming no peer, WideClient or FSUIPC.
    if (frame.type == kFsuipcWireFind) {
        std::uint32_t peer = mode_ == Mode::Off ? kFsuipcWireNoPeer
                             : wideClient_      ? kFsuipcWireWideClient
                                                : kFsuipcWireFsuipc;
        return EncodeFsuipcPeer(peer);
    }
    FsuipcWireExchange exchange;
    // Any other frame type, or an exchange payload that does not decode, is reported through
    // malformed and gets no reply.
    if (frame.type != kFsuipcWireExchange || !DecodeFsuipcExchange(frame.payload, &exchange)) {
        *malformed = true;
        return std::nullopt;
    }
    FsuipcWireAnswer answer;
    answer.sequence = exchange.sequence;
    switch (mode_) {
        case Mode::Off:
            output_.log("fsuipc: " + exchange.name + " finds no window");
            answer.status = kFsuipcWireWindowGone;
            return EncodeFsuipcAnswer(answer);
        case Mode::Refuse:
            output_.log("fsuipc: " + exchange.name + " refused");
            answer.status = kFsuipcWireUndelivered;
            return EncodeFsuipcAnswer(answer);
        case Mode::TimeOut:
            output_.log("fsuipc: " + exchange.name + " left unanswered");
            return std::nullopt;
        case Mode::BadData:
            output_.log("fsuipc: " + exchange.name + " answered as bad data");
            // Bad data answers zero and sends the client's area back unchanged.
            answer.answer = 0;
            answer.area = exchange.area;
            return EncodeFsuipcAnswer(answer);
        case Mode::Answer:
            break;
    }
    // The area is copied so Execute can write its results into it before it is sent back.
    std::vector<std::uint8_t> area(exchange.area.begin(), exchange.area.end());
    std::vector<FsuipcWrite> writes;
    bool done = memory_.Execute(area.data(), area.size(), nowMs, &writes);
    // A block that does not parse still gets a reply, with answer zero and whatever area Execute
    // left.
    if (!done) {
        output_.log("fsuipc: " + exchange.name + " holds a request block that does not parse");
    }
    for (const FsuipcWrite& write : writes) {
        std::string line = write.Describe();
        writes_.push_back(line);
        output_.log("fsuipc: " + line);
        if (output_.story) {
            output_.story(line);
        }
    }
    answer.answer = done ? static_cast<std::uint32_t>(fsuipc::kAnswerDone) : 0;
    answer.area.assign(area.begin(), area.end());
    return EncodeFsuipcAnswer(answer);
}

bool FsuipcHost::Command(const std::string& arguments, std::string* error) {
    // The verb is the text up to the first space and the value is the rest, e.g. "version 7" gives
    // "version" and "7"; with no space the value is empty.
    std::string verb = arguments.substr(0, arguments.find(' '));
    std::string value = verb.size() < arguments.size() ? arguments.substr(verb.size() + 1) : "";
    std::uint32_t number = 0;
    // on clears the WideClient flag and wideclient sets it; the other modes leave the flag as it
    // was, so it shows again once answering resumes.
    if (verb == "on" || verb == "wideclient") {
        mode_ = Mode::Answer;
        wideClient_ = verb == "wideclient";
    } else if (verb == "off") {
        mode_ = Mode::Off;
    } else if (verb == "refuse") {
        mode_ = Mode::Refuse;
    } else if (verb == "timeout") {
        mode_ = Mode::TimeOut;
    } else if (verb == "baddata") {
        mode_ = Mode::BadData;
    } else if (verb == "version" && ParseValue(value, &number)) {
        memory_.SetFsuipcVersion(number);
    } else if (verb == "simversion" && ParseValue(value, &number)) {
        memory_.SetSimulatorVersion(number);
    } else {
        *error =
            "fsuipc on | wideclient | off | refuse | timeout | baddata | version N | "
            "simversion N";
        return false;
    }
    // Only commands that succeed reach the log.
    output_.log("fsuipc: " + arguments);
    return true;
}

}  // namespace cockpit
}  // namespace zrx
