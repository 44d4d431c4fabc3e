// The window-messaging wire protocol between the POSIX window-messaging adapter and the
// stand-in simulator, which plays the desktop: its global atom table, its registered
// messages and the receiver windows. Frames of wire_frame.h on the simulator's connection.
//
//   client -> desktop  kWindowWireRequest  u32 sequence, u32 operation, text, title,
//                                          u64 window, u32 number, u64 wParam, u64 lParam,
//                                          u32 timeoutMs   (texts as blobs)
//   desktop -> client  kWindowWireReply    u32 sequence, u32 status (0 ok, 1 failed), u64 value
//
// Every request carries every field; an operation reads those it needs. A send that the
// window does not answer gets no reply: the client gives up after its time-out, and a reply
// that comes later is recognised by its sequence and dropped.
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/wire_frame.h"

namespace zrx {

constexpr std::uint32_t kWindowWireRequest = 100;
constexpr std::uint32_t kWindowWireReply = 101;

enum class WindowOperation : std::uint32_t {
    FindWindow = 1,   // text: class, title: title        -> value: window (0 none)
    AddAtom,          // text                              -> value: atom
    DeleteAtom,       // number: atom
    RegisterMessage,  // text: name                        -> value: message
    Send,             // window, number: message, wParam, lParam, timeoutMs
};

struct WindowWireRequest {
    std::uint32_t sequence = 0;
    WindowOperation operation = WindowOperation::FindWindow;
    std::string text;
    std::string title;
    std::uint64_t window = 0;
    std::uint32_t number = 0;
    std::uint64_t wParam = 0;
    std::uint64_t lParam = 0;
    std::uint32_t timeoutMs = 0;
};

struct WindowWireReply {
    std::uint32_t sequence = 0;
    bool ok = false;
    std::uint64_t value = 0;
};

WireBytes EncodeWindowRequest(const WindowWireRequest& request);
WireBytes EncodeWindowReply(const WindowWireReply& reply);
// False for a payload that is not exactly one request of a known operation.
bool DecodeWindowRequest(const WireBytes& payload, WindowWireRequest* request);
bool DecodeWindowReply(const WireBytes& payload, WindowWireReply* reply);

}  // namespace zrx
