// Decoders for the messages the simulator delivers to a dispatch routine. Each takes the
// message pointer and the number of bytes received, reads only inside them, and answers
// nothing (std::nullopt) when the message is malformed: shorter than 12 bytes, a header size
// below 12 or beyond the bytes received, fields that do not fit inside the header's size, a
// datum count that runs past the data, or a message of another kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrx {

struct SimHeader {
    std::uint32_t size = 0;
    std::uint32_t version = 0;
    std::uint32_t id = 0;
};

struct SimException {
    SimHeader header;
    std::uint32_t exception = 0;
    std::uint32_t sendId = 0;
    std::uint32_t index = 0;  // the parameter the simulator objected to
};

struct SimVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t buildMajor = 0;
    std::uint32_t buildMinor = 0;
};

struct SimOpen {
    SimHeader header;
    std::string applicationName;  // up to the first NUL of the 256-byte field
    SimVersion application;
    SimVersion simConnect;
};

struct SimEvent {
    SimHeader header;
    std::uint32_t groupId = 0;
    std::uint32_t eventId = 0;
    std::uint32_t data = 0;
};

// One changed variable: its datum id and its 4-byte value as received.
struct SimDatum {
    std::uint32_t id = 0;
    unsigned char raw[4] = {0, 0, 0, 0};

    std::int32_t AsInt32() const;
    std::uint32_t AsUint32() const;
    float AsFloat32() const;
};

struct SimObjectData {
    SimHeader header;
    std::uint32_t requestId = 0;
    std::uint32_t objectId = 0;
    std::uint32_t defineId = 0;
    std::uint32_t flags = 0;
    std::uint32_t entry = 0;
    std::uint32_t outOf = 0;
    std::uint32_t datumCount = 0;
    // With the tagged flag: (datum id, value) as sent. Without it the values follow one
    // another in definition order, and `id` is the 0-based position.
    std::vector<SimDatum> data;
};

struct SimSystemState {
    SimHeader header;
    std::uint32_t requestId = 0;
    std::uint32_t integer = 0;
    float number = 0.0f;
    std::string text;  // up to the first NUL of the 260-byte field
};

constexpr std::uint32_t kSimOpenNameSize = 256;
constexpr std::uint32_t kSimStateTextSize = 260;

// Sizes of the fixed layouts (header included).
constexpr std::uint32_t kSimExceptionSize = 12 + 3 * 4;
constexpr std::uint32_t kSimOpenSize = 12 + kSimOpenNameSize + 10 * 4;
constexpr std::uint32_t kSimQuitSize = 12;
constexpr std::uint32_t kSimEventSize = 12 + 3 * 4;
constexpr std::uint32_t kSimObjectDataFixedSize = 12 + 7 * 4;
constexpr std::uint32_t kSimSystemStateSize = 12 + 3 * 4 + kSimStateTextSize;

// The header alone, for any kind: the size must be at least 12 and at most `received`.
std::optional<SimHeader> DecodeSimHeader(const void* message, std::uint32_t received);

std::optional<SimException> DecodeSimException(const void* message, std::uint32_t received);
std::optional<SimOpen> DecodeSimOpen(const void* message, std::uint32_t received);
std::optional<SimHeader> DecodeSimQuit(const void* message, std::uint32_t received);
std::optional<SimEvent> DecodeSimEvent(const void* message, std::uint32_t received);
std::optional<SimObjectData> DecodeSimObjectData(const void* message, std::uint32_t received);
std::optional<SimSystemState> DecodeSimSystemState(const void* message, std::uint32_t received);

}  // namespace zrx
