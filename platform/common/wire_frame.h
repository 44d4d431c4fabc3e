// The framing shared by the local stand-in protocols (simulator connection and board host):
// length-prefixed binary frames over a byte stream, little-endian throughout.
//
//   frame := u32 length | u32 type | payload        (length counts type and payload)
//
// Readers never read past what they were given: a frame whose length is below 4 or above
// kMaxWireFrame is malformed, and every field inside a payload is checked against the bytes
// left before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrx {

using WireBytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMaxWireFrame = 1u << 20;

struct WireFrame {
    std::uint32_t type = 0;
    WireBytes payload;
};

// Appends one whole frame (length, type, payload) to `out`.
void AppendWireFrame(WireBytes& out, std::uint32_t type, const WireBytes& payload);
WireBytes MakeWireFrame(std::uint32_t type, const WireBytes& payload);

// Cuts frames out of a byte stream that arrives in pieces.
class WireFrameReader {
  public:
    enum class Result { Frame, NeedMore, Malformed };

    void Append(const std::uint8_t* data, std::size_t size);
    // The next whole frame, if one has arrived. Malformed is final: the stream cannot be
    // resynchronised and the connection must be dropped.
    Result Next(WireFrame* frame);
    std::size_t Buffered() const { return buffer_.size() - start_; }

  private:
    WireBytes buffer_;
    std::size_t start_ = 0;
    bool malformed_ = false;
};

// Builds a payload.
class WireWriter {
  public:
    WireWriter& U8(std::uint8_t value);
    WireWriter& U16(std::uint16_t value);
    WireWriter& U32(std::uint32_t value);
    WireWriter& U64(std::uint64_t value);
    WireWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    // A u32 count then the bytes.
    WireWriter& Blob(const void* data, std::size_t size);
    WireWriter& Blob(const std::string& text) { return Blob(text.data(), text.size()); }
    WireWriter& Raw(const void* data, std::size_t size);

    const WireBytes& Bytes() const { return bytes_; }
    WireBytes Take() { return std::move(bytes_); }

  private:
    WireBytes bytes_;
};

// Reads a payload; every read answers false, and reads nothing, when the bytes left are too
// few. Once a read has failed every later one fails too.
class WireReader {
  public:
    WireReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit WireReader(const WireBytes& bytes) : WireReader(bytes.data(), bytes.size()) {}

    bool U8(std::uint8_t* value);
    bool U16(std::uint16_t* value);
    bool U32(std::uint32_t* value);
    bool U64(std::uint64_t* value);
    bool I32(std::int32_t* value);
    // A u32 count then that many bytes; the count must fit in what is left.
    bool Blob(std::string* out);
    bool Raw(std::size_t size, std::string* out);

    std::size_t Left() const { return failed_ ? 0 : size_ - position_; }
    bool AtEnd() const { return !failed_ && position_ == size_; }
    bool Failed() const { return failed_; }

  private:
    bool Take(std::size_t size, const std::uint8_t** at);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

// "HOST:PORT" with a dotted IPv4 host or "localhost"; false for anything else.
struct WireAddress {
    std::uint32_t ipv4 = 0;  // host order
    std::uint16_t port = 0;
};
bool ParseWireAddress(const std::string& text, WireAddress* address);

// A connected byte stream, implemented over the platform's sockets.
class WireSocket {
  public:
    virtual ~WireSocket() = default;
    // Sends every byte; false when the connection is gone.
    virtual bool SendAll(const std::uint8_t* data, std::size_t size) = 0;
    // Receives what has arrived, waiting at most `timeoutMs` (0: no wait, < 0: no limit).
    // Answers the byte count, 0 when nothing came in time, -1 when the connection is closed.
    virtual long Receive(std::uint8_t* data, std::size_t size, int timeoutMs) = 0;
    // Ends the connection both ways; a Receive waiting on another thread returns.
    virtual void Shutdown() = 0;
};

}  // namespace zrx
