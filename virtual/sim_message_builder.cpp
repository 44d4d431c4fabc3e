/*
 * Serialises simulator messages. Each builder fills a payload with the helpers below and passes it
 * to Raw, which prefixes the header: total size, protocol version and message id. Every field is
 * written low byte first, so the bytes are the same on any host. Truncated and WithDword take a
 * finished message by value and return a damaged copy.
 */
#include "virtual/sim_message_builder.h"

#include <algorithm>
#include <cstring>

namespace zrx {
namespace simmsg {

namespace {

// Writes four bytes, least significant first: 0x11223344 becomes 44 33 22 11.
void PutDword(SimBytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// Writes a fixed-width field: at most width bytes of text, then zero padding. "abc" in a width of
// 8 becomes abc followed by five zero bytes. A text of exactly width bytes gets no terminator.
void PutText(SimBytes& out, const std::string& text, std::size_t width) {
    std::size_t length = std::min(text.size(), width);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    out.insert(out.end(), width - length, 0);
}

void PutVersion(SimBytes& out, const Version& version) {
    for (std::uint32_t part : version) {
        PutDword(out, part);
    }
}

// memcpy copies the float's bit pattern without breaking aliasing rules; 1.0f gives 0x3F800000.
std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

std::array<unsigned char, 4> LittleEndian(std::uint32_t value) {
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

}  // namespace

Datum Datum::Int32(std::uint32_t id, std::int32_t value) {
    Datum datum;
    datum.id = id;
    datum.raw = LittleEndian(static_cast<std::uint32_t>(value));
    return datum;
}

Datum Datum::Float32(std::uint32_t id, float value) {
    Datum datum;
    datum.id = id;
    datum.raw = LittleEndian(FloatBits(value));
    return datum;
}

SimBytes Raw(std::uint32_t id, const SimBytes& payload) {
    SimBytes out;
    // The size counts header plus payload, so Quit's empty payload gives just the header size.
    PutDword(out, static_cast<std::uint32_t>(sim::kHeaderSize + payload.size()));
    PutDword(out, kProtocolVersion);
    PutDword(out, id);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

SimBytes Exception(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index) {
    SimBytes payload;
    PutDword(payload, exception);
    PutDword(payload, sendId);
    PutDword(payload, index);
    return Raw(sim::kRecvException, payload);
}

SimBytes Open(const std::string& applicationName, const Version& application,
              const Version& simConnect) {
    SimBytes payload;
    PutText(payload, applicationName, 256);
    PutVersion(payload, application);
    PutVersion(payload, simConnect);
    PutDword(payload, 0);  // reserved
    PutDword(payload, 0);
    return Raw(sim::kRecvOpen, payload);
}

SimBytes Quit() {
    return Raw(sim::kRecvQuit, {});
}

SimBytes Event(std::uint32_t groupId, std::uint32_t eventId, std::uint32_t data) {
    SimBytes payload;
    PutDword(payload, groupId);
    PutDword(payload, eventId);
    PutDword(payload, data);
    return Raw(sim::kRecvEvent, payload);
}

SimBytes ObjectData(const ObjectDataFields& fields, const std::vector<Datum>& data) {
    SimBytes payload;
    PutDword(payload, fields.requestId);
    PutDword(payload, fields.objectId);
    PutDword(payload, fields.defineId);
    PutDword(payload, fields.flags);
    PutDword(payload, fields.entry);
    PutDword(payload, fields.outOf);
    PutDword(payload, static_cast<std::uint32_t>(data.size()));
    // The flags decide the layout: 8 bytes per datum when tagged (id, then value), 4 bytes when
    // not. The count written is data.size() either way.
    const bool tagged = (fields.flags & sim::kDataRequestFlagTagged) != 0;
    for (const Datum& datum : data) {
        if (tagged) {
            PutDword(payload, datum.id);
        }
        payload.insert(payload.end(), datum.raw.begin(), datum.raw.end());
    }
    return Raw(sim::kRecvSimObjectData, payload);
}

// Every field but the request id keeps its ObjectDataFields default.
SimBytes ObjectData(std::uint32_t requestId, const std::vector<Datum>& data) {
    ObjectDataFields fields;
    fields.requestId = requestId;
    return ObjectData(fields, data);
}

SimBytes SystemState(std::uint32_t requestId, std::uint32_t integer, float number,
                     const std::string& text) {
    SimBytes payload;
    PutDword(payload, requestId);
    PutDword(payload, integer);
    PutDword(payload, FloatBits(number));
    PutText(payload, text, 260);
    return Raw(sim::kRecvSystemState, payload);
}

SimBytes Truncated(SimBytes message, std::size_t length) {
    // Never grows the message: a length past the end returns it unchanged.
    message.resize(std::min(length, message.size()));
    return message;
}

SimBytes WithDword(SimBytes message, std::size_t offset, std::uint32_t value) {
    // Zero-fills up to offset + 4 when needed. Writing at offset 40 into a 36-byte message gives
    // 44 bytes.
    if (message.size() < offset + 4) {
        message.resize(offset + 4, 0);
    }
    std::array<unsigned char, 4> bytes = LittleEndian(value);
    std::copy(bytes.begin(), bytes.end(), message.begin() + static_cast<std::ptrdiff_t>(offset));
    return message;
}

}  // namespace simmsg
}  // namespace zrx
