// Builds the messages a simulator delivers, byte for byte in SimConnect's layout (1-byte
// packing, little-endian, 12-byte header), and damaged variants of them for tests of the
// decoders and dispatch routines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/simconnect.h"

namespace zrx {

using SimBytes = std::vector<unsigned char>;

namespace simmsg {

constexpr std::uint32_t kProtocolVersion = 4;

// major, minor, build major, build minor
using Version = std::array<std::uint32_t, 4>;

// One datum of an object-data message: its id and its 4 value bytes.
struct Datum {
    std::uint32_t id = 0;
    std::array<unsigned char, 4> raw{};

    static Datum Int32(std::uint32_t id, std::int32_t value);
    static Datum Float32(std::uint32_t id, float value);
};

// The fields of an object-data message before its data.
struct ObjectDataFields {
    std::uint32_t requestId = 0;
    std::uint32_t objectId = sim::kObjectIdUser;
    std::uint32_t defineId = 0;
    std::uint32_t flags = sim::kDataRequestFlagChanged | sim::kDataRequestFlagTagged;
    std::uint32_t entry = 0;
    std::uint32_t outOf = 0;
};

SimBytes Exception(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index);
// A name longer than its 256-byte field is cut to fit (and then has no NUL).
SimBytes Open(const std::string& applicationName, const Version& application,
              const Version& simConnect);
SimBytes Quit();
SimBytes Event(std::uint32_t groupId, std::uint32_t eventId, std::uint32_t data);
// With the tagged flag each datum is written as id then value; without it only the values.
// The datum count is the number of data given.
SimBytes ObjectData(const ObjectDataFields& fields, const std::vector<Datum>& data);
// A tagged changed-values reply of the user aircraft to `requestId`.
SimBytes ObjectData(std::uint32_t requestId, const std::vector<Datum>& data);
// A text longer than its 260-byte field is cut to fit (and then has no NUL).
SimBytes SystemState(std::uint32_t requestId, std::uint32_t integer, float number,
                     const std::string& text);

// Any message: a correct header of kind `id` followed by `payload`.
SimBytes Raw(std::uint32_t id, const SimBytes& payload);

// Damage for malformed-message tests.
// The first `length` bytes only; the header still claims the full size.
SimBytes Truncated(SimBytes message, std::size_t length);
// The DWORD at `offset` replaced (offset 0 is the header's size; for object data the datum
// count is at offset 36). Grows the message when the DWORD lies beyond its end.
SimBytes WithDword(SimBytes message, std::size_t offset, std::uint32_t value);

}  // namespace simmsg
}  // namespace zrx
