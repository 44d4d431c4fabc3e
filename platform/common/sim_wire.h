// The simulator connection's wire protocol between a SimConnect client (the POSIX adapter,
// the stand-in SimConnect.dll) and the stand-in simulator, over the frames of wire_frame.h.
//
//   client -> simulator  kSimWireRequest  u32 sequence, u32 operation, arguments
//   simulator -> client  kSimWireReply    u32 sequence, i32 result (the call's HRESULT)
//   simulator -> client  kSimWireMessage  one message in SimConnect's own binary layout
//
// Each argument is a one-byte kind followed by its value:
//   'D' u32 (DWORD, BOOL)   'F' u32 (the bits of a float)   'P' u64 (a pointer's value)
//   'S' text  'B' bytes: u32 count then the bytes; count 0xFFFFFFFF for a null pointer.
// The operation fixes the kinds in order (SimOperationSignature); anything else is malformed.
// The first request on a connection is Open; CallDispatch never crosses the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/wire_frame.h"

namespace zrx {

constexpr std::uint32_t kSimWireRequest = 1;
constexpr std::uint32_t kSimWireReply = 2;
constexpr std::uint32_t kSimWireMessage = 3;

enum class SimOperation : std::uint32_t {
    Open = 1,
    Close,
    MenuAddItem,
    MenuAddSubItem,
    MenuDeleteItem,
    MenuDeleteSubItem,
    SubscribeToSystemEvent,
    UnsubscribeFromSystemEvent,
    RequestSystemState,
    AddToDataDefinition,
    RequestDataOnSimObject,
    MapClientEventToSimEvent,
    TransmitClientEvent,
    AddClientEventToNotificationGroup,
    SetNotificationGroupPriority,
    Text,
};
constexpr std::uint32_t kSimOperationCount = 16;

// "SimConnect_Open", ...; "?" for a value that is no operation.
const char* SimOperationName(SimOperation operation);
// The argument kinds after the handle, in order ("SPDPD" for Open); null for no operation.
const char* SimOperationSignature(SimOperation operation);

struct SimArgument {
    char kind = 'D';
    std::uint32_t dword = 0;  // 'D', and 'F' as bits
    std::uint64_t pointer = 0;
    bool null = false;  // 'S' and 'B': the pointer was null
    std::string bytes;  // 'S' and 'B'

    static SimArgument Dword(std::uint32_t value);
    static SimArgument Float(float value);
    static SimArgument Pointer(const void* value);
    static SimArgument Text(const char* text);  // null stays null
    static SimArgument Bytes(const void* data, std::uint32_t count);

    float AsFloat() const;
};

struct SimWireRequest {
    std::uint32_t sequence = 0;
    SimOperation operation = SimOperation::Open;
    std::vector<SimArgument> arguments;
};

WireBytes EncodeSimRequest(const SimWireRequest& request);
WireBytes EncodeSimReply(std::uint32_t sequence, std::int32_t result);
WireBytes EncodeSimMessage(const std::vector<std::uint8_t>& message);

// False for a payload that is not exactly one well-formed request of a known operation with
// the arguments its signature names, each inside the payload.
bool DecodeSimRequest(const WireBytes& payload, SimWireRequest* request);
bool DecodeSimReply(const WireBytes& payload, std::uint32_t* sequence, std::int32_t* result);

// The call as one readable line, the handle left out:
//   SimConnect_AddToDataDefinition(0, "COM ACTIVE FREQUENCY:1", "Khz", 3, 0, 2)
// DWORDs in decimal, floats with %g, pointers in hexadecimal, texts and bytes quoted with
// \" \\ \0 and \xHH escapes, null pointers as null.
std::string FormatSimCall(const SimWireRequest& request);

}  // namespace zrx
