/*
 * Answers window-messaging requests against an in-memory desktop. Handle dispatches each request
 * by operation, fills a reply that echoes the request's sequence, and hands sends to Send. Atoms
 * are kept by number with a reference count and matched case-insensitively, and registered
 * messages are kept by upper-case name. Send reaches the receiver window only while it is not
 * absent; it resolves the message number to a registered name and wParam to an atom's text, and
 * records the texts of SWITCH messages. Every receiver change and call goes to the log; receiver
 * changes and received texts also go to the story when one is set.
 */
#include "cockpit/desktop.h"

#include <cctype>
#include <cstdio>

namespace zrx {
namespace cockpit {

namespace {

// The one window handle that FindWindow hands out and Send accepts.
constexpr std::uint64_t kReceiverWindow = 0x000A02C4;
constexpr const char* kReceiverClass = "TCP_CLIENT";

// Upper-cases byte by byte; the cast to unsigned char keeps toupper defined for bytes above 127.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Formats as upper-case hex with a 0x prefix, e.g. 704 gives "0x2C0"; 24 bytes hold any 64-bit
// value.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

Desktop::Desktop(Output output) : output_(std::move(output)) {}

void Desktop::SetReceiver(Receiver receiver) {
    receiver_ = receiver;
    const char* what = receiver == Receiver::Absent      ? "is closed"
                       : receiver == Receiver::Answering ? "is open"
                                                         : "hangs";
    // log is called without a check, so it must be set; story is optional.
    output_.log(std::string("window ") + kReceiverClass + " " + what);
    if (output_.story) {
        output_.story(std::string(kReceiverClass) + " " + what);
    }
}

std::optional<WindowWireReply> Desktop::Handle(const WindowWireRequest& request) {
    WindowWireReply reply;
    reply.sequence = request.sequence;
    reply.ok = true;
    switch (request.operation) {
        case WindowOperation::FindWindow:
            // Class names ignore letter case; titles do not.
            if (receiver_ != Receiver::Absent && Upper(request.text) == kReceiverClass &&
                request.title.empty()) {
                // A class that does not match, a non-empty title or an absent receiver leave value
                // unset, while ok stays true.
                reply.value = kReceiverWindow;
            }
            return reply;
        case WindowOperation::AddAtom: {
            if (request.text.empty() || request.text.size() > 255) {
                reply.ok = false;
                return reply;
            }
            // Adding a text that is already held, in any letter case, reuses its atom and counts
            // one more reference; the stored text keeps the case it was first added with.
            for (auto& [atom, entry] : atoms_) {
                if (Upper(entry.first) == Upper(request.text)) {
                    ++entry.second;
                    reply.value = atom;
                    return reply;
                }
            }
            // Numbers run upward from 0xC000 and deleted ones are not reused; once nextAtom_
            // reaches 0xFFFF no new atom is made, so 0xFFFF itself is never handed out.
            if (nextAtom_ == 0xFFFF) {
                reply.ok = false;
                return reply;
            }
            atoms_[nextAtom_] = {request.text, 1};
            reply.value = nextAtom_++;
            return reply;
        }
        case WindowOperation::DeleteAtom: {
            // Each delete drops one reference, so an atom added twice goes only after the second
            // delete; a number above 0xFFFF fails even if its truncation names an atom.
            auto found = atoms_.find(static_cast<std::uint16_t>(request.number));
            if (request.number > 0xFFFF || found == atoms_.end()) {
                reply.ok = false;
            } else if (--found->second.second == 0) {
                atoms_.erase(found);
            }
            return reply;
        }
        case WindowOperation::RegisterMessage: {
            if (request.text.empty()) {
                reply.ok = false;
                return reply;
            }
            // emplace keeps an existing entry, so registering a name again in any case returns the
            // same number; only a new name advances nextMessage_.
            auto inserted = messages_.emplace(Upper(request.text), nextMessage_);
            if (inserted.second) {
                ++nextMessage_;
            }
            reply.value = inserted.first->second;
            return reply;
        }
        case WindowOperation::Send:
            return Send(request);
    }
    // Reached only for an operation value that no case names.
    reply.ok = false;
    return reply;
}

std::optional<WindowWireReply> Desktop::Send(const WindowWireRequest& request) {
    WindowWireReply reply;
    reply.sequence = request.sequence;
    // Any handle but the receiver's, or any handle while the receiver is absent, fails with ok
    // false.
    if (receiver_ == Receiver::Absent || request.window != kReceiverWindow) {
        output_.log("window " + Hex(request.window) + ": no such window");
        reply.ok = false;
        return reply;
    }
    // A number that no registered message has is shown in hex, e.g. "#0x400"; if several names
    // share a number, the scan keeps the last one.
    std::string name = "#" + Hex(request.number);
    for (const auto& [registered, number] : messages_) {
        if (number == request.number) {
            name = registered;
        }
    }
    // The receiver reads the text from the atom while it handles the message.
    std::string text;
    // wParam is taken as an atom number; a value above 0xFFFF or an unknown atom leaves the text
    // empty.
    auto atom = atoms_.find(static_cast<std::uint16_t>(request.wParam));
    if (request.wParam <= 0xFFFF && atom != atoms_.end()) {
        text = atom->second.first;
    }
    const std::string call = std::string("window ") + kReceiverClass + ": " + name + "(" +
                             Hex(request.wParam) + " \"" + text + "\", " + Hex(request.lParam) +
                             ")";
    // A hung receiver is logged but yields no reply at all, so the caller sees no answer rather
    // than a failure.
    if (receiver_ == Receiver::Hung) {
        output_.log(call + " not answered");
        return std::nullopt;
    }
    output_.log(call);
    // Only SWITCH messages with a non-empty atom text are recorded; other messages are still
    // answered ok.
    if (name == "SWITCH" && !text.empty()) {
        received_.push_back(text);
        if (output_.story) {
            output_.story(std::string(kReceiverClass) + " receives " + text);
        }
    }
    reply.ok = true;
    return reply;
}

}  // namespace cockpit
}  // namespace zrx
