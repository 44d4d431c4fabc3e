/*
 * Frames a byte stream as a u32 length counting the type and payload, then a u32 type, then the
 * payload, all little-endian. WireFrameReader gathers received bytes and cuts whole frames out of
 * them. Once it meets a bad length it stays malformed and ignores all further input. WireWriter
 * and WireReader build and parse payload fields, and a failed WireReader read makes every later
 * read fail. ParseWireAddress turns "host:port" text into an IPv4 address and a port.
 */
#include "platform/common/wire_frame.h"

#include <cstring>

namespace zrx {

namespace {

// Little-endian: bytes 01 00 00 00 read as 1.
std::uint32_t ReadU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void PutU32(WireBytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

void AppendWireFrame(WireBytes& out, std::uint32_t type, const WireBytes& payload) {
    // The length covers the four type bytes and the payload: a 6-byte payload gives length 10 and
    // a 14-byte frame.
    PutU32(out, static_cast<std::uint32_t>(4 + payload.size()));
    PutU32(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
}

WireBytes MakeWireFrame(std::uint32_t type, const WireBytes& payload) {
    WireBytes out;
    out.reserve(8 + payload.size());
    AppendWireFrame(out, type, payload);
    return out;
}

void WireFrameReader::Append(const std::uint8_t* data, std::size_t size) {
    // A malformed reader drops input for good.
    if (malformed_ || size == 0) {
        return;
    }
    // Drop what has been consumed before growing, so a long-lived stream stays small.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

WireFrameReader::Result WireFrameReader::Next(WireFrame* frame) {
    if (malformed_) {
        return Result::Malformed;
    }
    std::size_t available = buffer_.size() - start_;
    if (available < 4) {
        return Result::NeedMore;
    }
    std::uint32_t length = ReadU32(buffer_.data() + start_);
    // A length below 4 cannot hold the type. A length above kMaxWireFrame is rejected before its
    // bytes are awaited, so a bad header cannot make the buffer grow without bound.
    if (length < 4 || length > kMaxWireFrame) {
        malformed_ = true;
        buffer_.clear();
        start_ = 0;
        return Result::Malformed;
    }
    // available is at least 4 here, so the subtraction cannot wrap; a length of 10 needs 14 bytes
    // available.
    if (available - 4 < length) {
        return Result::NeedMore;
    }
    const std::uint8_t* body = buffer_.data() + start_ + 4;
    frame->type = ReadU32(body);
    frame->payload.assign(body + 4, body + length);
    start_ += 4 + length;
    // A fully consumed buffer resets, so the next Append has nothing to compact.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return Result::Frame;
}

WireWriter& WireWriter::U8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

WireWriter& WireWriter::U16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
}

WireWriter& WireWriter::U32(std::uint32_t value) {
    PutU32(bytes_, value);
    return *this;
}

WireWriter& WireWriter::U64(std::uint64_t value) {
    PutU32(bytes_, static_cast<std::uint32_t>(value));
    PutU32(bytes_, static_cast<std::uint32_t>(value >> 32));
    return *this;
}

WireWriter& WireWriter::Blob(const void* data, std::size_t size) {
    // The count is cast to u32, and the bytes follow it directly.
    U32(static_cast<std::uint32_t>(size));
    return Raw(data, size);
}

WireWriter& WireWriter::Raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
}

bool WireReader::Take(std::size_t size, const std::uint8_t** at) {
    // Comparing with size_ - position_ avoids overflowing position_ + size. A failure sticks, so
    // every later read fails.
    if (failed_ || size > size_ - position_) {
        failed_ = true;
        return false;
    }
    *at = data_ + position_;
    position_ += size;
    return true;
}

bool WireReader::U8(std::uint8_t* value) {
    const std::uint8_t* at;
    if (!Take(1, &at)) {
        return false;
    }
    *value = at[0];
    return true;
}

bool WireReader::U16(std::uint16_t* value) {
    const std::uint8_t* at;
    if (!Take(2, &at)) {
        return false;
    }
    *value = static_cast<std::uint16_t>(at[0] | at[1] << 8);
    return true;
}

bool WireReader::U32(std::uint32_t* value) {
    const std::uint8_t* at;
    if (!Take(4, &at)) {
        return false;
    }
    *value = ReadU32(at);
    return true;
}

bool WireReader::U64(std::uint64_t* value) {
    const std::uint8_t* at;
    if (!Take(8, &at)) {
        return false;
    }
    *value = static_cast<std::uint64_t>(ReadU32(at)) | static_cast<std::uint64_t>(ReadU32(at + 4))
                                                           << 32;
    return true;
}

bool WireReader::I32(std::int32_t* value) {
    std::uint32_t bits;
    if (!U32(&bits)) {
        return false;
    }
    *value = static_cast<std::int32_t>(bits);
    return true;
}

bool WireReader::Blob(std::string* out) {
    std::uint32_t size;
    // A count larger than the bytes left fails the read and leaves `out` untouched.
    return U32(&size) && Raw(size, out);
}

bool WireReader::Raw(std::size_t size, std::string* out) {
    const std::uint8_t* at;
    if (!Take(size, &at)) {
        return false;
    }
    out->assign(reinterpret_cast<const char*>(at), size);
    return true;
}

bool ParseWireAddress(const std::string& text, WireAddress* address) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5) {
        return false;
    }
    unsigned long portValue = 0;
    for (char c : port) {
        if (c < '0' || c > '9') {
            return false;
        }
        portValue = portValue * 10 + static_cast<unsigned long>(c - '0');
    }
    if (portValue == 0 || portValue > 65535) {
        return false;
    }
    std::uint32_t ip = 0;
    if (host == "localhost") {
        ip = 0x7F000001u;
    } else {
        std::vector<std::string> parts;
        std::size_t at = 0;
        for (;;) {
            std::size_t dot = host.find('.', at);
            // With no dot left, substr takes the rest. An empty host or a doubled dot yields an
            // empty part, which is rejected below.
            parts.push_back(host.substr(at, dot == std::string::npos ? dot : dot - at));
            if (dot == std::string::npos) {
                break;
            }
            at = dot + 1;
        }
        if (parts.size() != 4) {
            return false;
        }
        for (const std::string& part : parts) {
            if (part.empty() || part.size() > 3) {
                return false;
            }
            unsigned value = 0;
            for (char c : part) {
                if (c < '0' || c > '9') {
                    return false;
                }
                value = value * 10 + static_cast<unsigned>(c - '0');
            }
            if (value > 255) {
                return false;
            }
            // The first part lands in the highest byte.
            ip = ip << 8 | value;
        }
    }
    address->ipv4 = ip;
    address->port = static_cast<std::uint16_t>(portValue);
    return true;
}

}  // namespace zrx
