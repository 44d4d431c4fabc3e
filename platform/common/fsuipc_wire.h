// FSUIPC played by the stand-in simulator, over the frames of wire_frame.h on the
// simulator's own address (FSUIPC lives inside the simulator):
//
//   client -> simulator  kFsuipcWireFind      (empty)
//   simulator -> client  kFsuipcWirePeer      u32 peer: 0 none, 1 FSUIPC's window, 2 WideClient's
//   client -> simulator  kFsuipcWireExchange  u32 sequence, area name, area bytes
//   simulator -> client  kFsuipcWireAnswer    u32 sequence, u32 status, u32 answer, area bytes
//
// Status 0: the peer handled the message and `answer` is what it answered; 1: the message
// could not be delivered; 2: the peer's window is gone. An exchange the simulator lets time out
// gets no answer at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/wire_frame.h"

namespace zrx {

constexpr std::uint32_t kFsuipcWireFind = 200;
constexpr std::uint32_t kFsuipcWirePeer = 201;
constexpr std::uint32_t kFsuipcWireExchange = 202;
constexpr std::uint32_t kFsuipcWireAnswer = 203;

constexpr std::uint32_t kFsuipcWireNoPeer = 0;
constexpr std::uint32_t kFsuipcWireFsuipc = 1;
constexpr std::uint32_t kFsuipcWireWideClient = 2;

constexpr std::uint32_t kFsuipcWireAnswered = 0;
constexpr std::uint32_t kFsuipcWireUndelivered = 1;
constexpr std::uint32_t kFsuipcWireWindowGone = 2;

inline bool IsFsuipcWireFrame(std::uint32_t type) {
    return type >= kFsuipcWireFind && type <= kFsuipcWireAnswer;
}

struct FsuipcWireExchange {
    std::uint32_t sequence = 0;
    std::string name;
    std::string area;
};

struct FsuipcWireAnswer {
    std::uint32_t sequence = 0;
    std::uint32_t status = kFsuipcWireAnswered;
    std::uint32_t answer = 0;
    std::string area;
};

WireBytes EncodeFsuipcFind();
WireBytes EncodeFsuipcPeer(std::uint32_t peer);
WireBytes EncodeFsuipcExchange(const FsuipcWireExchange& exchange);
WireBytes EncodeFsuipcAnswer(const FsuipcWireAnswer& answer);

// Each answers false for a payload that is not exactly its layout.
bool DecodeFsuipcPeer(const WireBytes& payload, std::uint32_t* peer);
bool DecodeFsuipcExchange(const WireBytes& payload, FsuipcWireExchange* exchange);
bool DecodeFsuipcAnswer(const WireBytes& payload, FsuipcWireAnswer* answer);

}  // namespace zrx
