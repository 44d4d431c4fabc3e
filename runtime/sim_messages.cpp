/*
 * Decodes SimConnect messages from the raw received bytes into typed records without reading past
 * what arrived. Each decoder first calls BeginMessage, which checks the header and the kind and
 * limits the range to the header's stated size. Fields are then read in order through FieldReader,
 * and the first read that would cross the end fails. Any failure makes the decoder return nothing,
 * so a caller gets either a whole record or none.
 */
#include "runtime/sim_messages.h"

#include <cstring>

#include "platform/simconnect.h"

namespace zrx {

namespace {

// Reads little fields in order from a byte range; any read past the end fails and sticks.
class FieldReader {
  public:
    FieldReader(const unsigned char* bytes, std::uint32_t size) : bytes_(bytes), size_(size) {}

    bool Dword(std::uint32_t* out) { return Copy(out, sizeof(*out)); }
    bool Float(float* out) { return Copy(out, sizeof(*out)); }
    bool Raw(void* out, std::uint32_t length) { return Copy(out, length); }

    // A fixed-width text field: the text ends at its first NUL or at the field's end.
    bool Text(std::string* out, std::uint32_t width) {
        // Text uses the full width even when the NUL comes early, so the next field starts at a
        // fixed offset. For example, width 8 holding "ab" then a NUL gives "ab" and advances 8.
        if (!Fits(width)) {
            return false;
        }
        const char* start = reinterpret_cast<const char*>(bytes_ + offset_);
        const void* nul = std::memchr(start, '\0', width);
        std::size_t length = nul ? static_cast<const char*>(nul) - start : width;
        out->assign(start, length);
        offset_ += width;
        return true;
    }

    // offset_ never passes size_, so this subtraction, and the one in Fits, cannot wrap.
    std::uint32_t Remaining() const { return size_ - offset_; }

  private:
    // Comparing with size_ - offset_ rather than offset_ + length avoids an overflow for a huge
    // length.
    bool Fits(std::uint32_t length) const { return length <= size_ - offset_; }
    bool Copy(void* out, std::uint32_t length) {
        if (!Fits(length)) {
            return false;
        }
        std::memcpy(out, bytes_ + offset_, length);
        offset_ += length;
        return true;
    }

    const unsigned char* bytes_;
    std::uint32_t size_;
    std::uint32_t offset_ = 0;
};

// Checks the header and the kind; the reader then covers the header's size past the header.
bool BeginMessage(const void* message, std::uint32_t received, std::uint32_t id, SimHeader* header,
                  FieldReader* fields) {
    // The reader is sized by the header's size, not by received, so extra trailing bytes are
    // ignored. DecodeSimHeader guarantees size >= kHeaderSize, so the subtraction below cannot
    // wrap.
    std::optional<SimHeader> decoded = DecodeSimHeader(message, received);
    if (!decoded || decoded->id != id) {
        return false;
    }
    *header = *decoded;
    *fields = FieldReader(static_cast<const unsigned char*>(message) + sim::kHeaderSize,
                          decoded->size - sim::kHeaderSize);
    return true;
}

// The && chain stops at the first dword that does not fit.
bool Version(FieldReader& fields, SimVersion* out) {
    return fields.Dword(&out->major) && fields.Dword(&out->minor) &&
           fields.Dword(&out->buildMajor) && fields.Dword(&out->buildMinor);
}

}  // namespace

// The value is copied out with memcpy instead of being read through a pointer cast. AsUint32 and
// AsFloat32 copy the same raw bytes the same way.
std::int32_t SimDatum::AsInt32() const {
    std::int32_t value;
    std::memcpy(&value, raw, sizeof(value));
    return value;
}

std::uint32_t SimDatum::AsUint32() const {
    std::uint32_t value;
    std::memcpy(&value, raw, sizeof(value));
    return value;
}

float SimDatum::AsFloat32() const {
    float value;
    std::memcpy(&value, raw, sizeof(value));
    return value;
}

std::optional<SimHeader> DecodeSimHeader(const void* message, std::uint32_t received) {
    // A null pointer or a buffer shorter than a header fails before any read, so the three Dword
    // reads below always succeed and need no check.
    if (message == nullptr || received < sim::kHeaderSize) {
        return std::nullopt;
    }
    SimHeader header;
    FieldReader fields(static_cast<const unsigned char*>(message), received);
    fields.Dword(&header.size);
    fields.Dword(&header.version);
    fields.Dword(&header.id);
    // A stated size smaller than a header, or larger than what arrived, is refused.
    if (header.size < sim::kHeaderSize || header.size > received) {
        return std::nullopt;
    }
    return header;
}

std::optional<SimException> DecodeSimException(const void* message, std::uint32_t received) {
    SimException out;
    // An empty placeholder that BeginMessage replaces before any field is read. The other decoders
    // start the same way.
    FieldReader fields(nullptr, 0);
    if (!BeginMessage(message, received, sim::kRecvException, &out.header, &fields) ||
        !fields.Dword(&out.exception) || !fields.Dword(&out.sendId) || !fields.Dword(&out.index)) {
        return std::nullopt;
    }
    return out;
}

std::optional<SimOpen> DecodeSimOpen(const void* message, std::uint32_t received) {
    SimOpen out;
    FieldReader fields(nullptr, 0);
    // The two reserved dwords are read only to make sure the message holds them; their values are
    // dropped.
    std::uint32_t reserved[2];
    if (!BeginMessage(message, received, sim::kRecvOpen, &out.header, &fields) ||
        !fields.Text(&out.applicationName, kSimOpenNameSize) ||
        !Version(fields, &out.application) || !Version(fields, &out.simConnect) ||
        !fields.Raw(reserved, sizeof(reserved))) {
        return std::nullopt;
    }
    return out;
}

std::optional<SimHeader> DecodeSimQuit(const void* message, std::uint32_t received) {
    SimHeader header;
    FieldReader fields(nullptr, 0);
    if (!BeginMessage(message, received, sim::kRecvQuit, &header, &fields)) {
        return std::nullopt;
    }
    return header;
}

std::optional<SimEvent> DecodeSimEvent(const void* message, std::uint32_t received) {
    SimEvent out;
    FieldReader fields(nullptr, 0);
    if (!BeginMessage(message, received, sim::kRecvEvent, &out.header, &fields) ||
        !fields.Dword(&out.groupId) || !fields.Dword(&out.eventId) || !fields.Dword(&out.data)) {
        return std::nullopt;
    }
    return out;
}

std::optional<SimObjectData> DecodeSimObjectData(const void* message, std::uint32_t received) {
    SimObjectData out;
    FieldReader fields(nullptr, 0);
    if (!BeginMessage(message, received, sim::kRecvSimObjectData, &out.header, &fields) ||
        !fields.Dword(&out.requestId) || !fields.Dword(&out.objectId) ||
        !fields.Dword(&out.defineId) || !fields.Dword(&out.flags) || !fields.Dword(&out.entry) ||
        !fields.Dword(&out.outOf) || !fields.Dword(&out.datumCount)) {
        return std::nullopt;
    }
    const bool tagged = (out.flags & sim::kDataRequestFlagTagged) != 0;
    // In tagged data each 4-byte value is preceded by its id dword, which gives 8 bytes per datum.
    const std::uint32_t perDatum = tagged ? 8 : 4;
    // Checked before reserving, so a lying count cannot make us allocate for it.
    if (out.datumCount > fields.Remaining() / perDatum) {
        return std::nullopt;
    }
    out.data.resize(out.datumCount);
    for (std::uint32_t i = 0; i < out.datumCount; ++i) {
        SimDatum& datum = out.data[i];
        // Untagged datums are numbered by their position; in tagged data this is overwritten by
        // the id that was read.
        datum.id = i;
        if ((tagged && !fields.Dword(&datum.id)) || !fields.Raw(datum.raw, sizeof(datum.raw))) {
            return std::nullopt;
        }
    }
    return out;
}

// The fields are read in order: request id, integer, float, then a fixed-width text.
std::optional<SimSystemState> DecodeSimSystemState(const void* message, std::uint32_t received) {
    SimSystemState out;
    FieldReader fields(nullptr, 0);
    if (!BeginMessage(message, received, sim::kRecvSystemState, &out.header, &fields) ||
        !fields.Dword(&out.requestId) || !fields.Dword(&out.integer) ||
        !fields.Float(&out.number) || !fields.Text(&out.text, kSimStateTextSize)) {
        return std::nullopt;
    }
    return out;
}

}  // namespace zrx
