/*
 * Emulates an FSUIPC-style offset memory inside the process. FsuipcMemory holds a zeroed byte
 * image seeded with two version dwords. It runs request blocks against that image, checking the
 * whole block before it reads or writes anything. MemoryFsuipc plays the peer: it hands out areas,
 * each a private buffer whose Exchange comes back to the owner, and it answers each exchange
 * according to a settable mode, keeping every write. All of MemoryFsuipc's state sits behind one
 * mutex, which the areas' destructors also take, so areas must not outlive their owner.
 */
#include "virtual/fsuipc_standin.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace zrx {
namespace {

// Little-endian: bytes 78 56 34 12 give 0x12345678.
std::uint32_t GetDword(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

// Lists the offset and each byte in hex, then the count. Two bytes 01 02 end in " 01 02 (2
// bytes)", with ", read-only: kept" added when no byte went in.
std::string FsuipcWrite::Describe() const {
    char head[32];
    std::snprintf(head, sizeof head, "FSUIPC 0x%04X \xE2\x86\x90", static_cast<unsigned>(offset));
    std::string text = head;
    for (std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(byte));
        text += hex;
    }
    text += " (" + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)");
    if (!applied) {
        text += ", read-only: kept";
    }
    return text;
}

FsuipcMemory::FsuipcMemory() : bytes_(kSize, 0) {
    SetFsuipcVersion(kDefaultFsuipcVersion);
    SetSimulatorVersion(kDefaultSimulatorVersion);
}

// Stored low byte first, matching GetDword.
void FsuipcMemory::SetFsuipcVersion(std::uint32_t version) {
    for (int i = 0; i < 4; ++i) {
        bytes_[fsuipc::kFsuipcVersionOffset + i] = static_cast<std::uint8_t>(version >> (8 * i));
    }
}

void FsuipcMemory::SetSimulatorVersion(std::uint32_t version) {
    for (int i = 0; i < 4; ++i) {
        bytes_[fsuipc::kSimulatorVersionOffset + i] = static_cast<std::uint8_t>(version >> (8 * i));
    }
}

// Bytes past the image read as 0. The 64-bit sum keeps an offset near the top of the 32-bit range
// from wrapping back to the start.
std::vector<std::uint8_t> FsuipcMemory::Peek(std::uint32_t offset, std::uint32_t size) const {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < size; ++i) {
        std::uint64_t at = static_cast<std::uint64_t>(offset) + i;
        out.push_back(at < kSize ? bytes_[at] : 0);
    }
    return out;
}

std::uint32_t FsuipcMemory::PeekDword(std::uint32_t offset) const {
    std::vector<std::uint8_t> b = Peek(offset, 4);
    return GetDword(b.data());
}

bool FsuipcMemory::ReadOnly(std::uint32_t offset) {
    // The version offsets: FSUIPC's own and the simulator's (with the client kit's half).
    return offset >= fsuipc::kFsuipcVersionOffset && offset < fsuipc::kSimulatorVersionOffset + 4;
}

bool FsuipcMemory::Execute(std::uint8_t* area, std::size_t areaSize, std::uint64_t nowMs,
                           std::vector<FsuipcWrite>* writes) {
    // The end mark may sit in the four bytes after the request space, but headers and data must
    // end inside it.
    const std::size_t space =
        areaSize < fsuipc::kRequestSpace + 4 ? areaSize : fsuipc::kRequestSpace + 4;
    // First check the whole block, so a bad one changes nothing.
    struct Request {
        std::uint32_t kind, offset, size;
        std::size_t dataAt;
    };
    std::vector<Request> requests;
    std::size_t at = 0;
    // Walks the kind, offset and size headers. Each request's data follows its header, and the
    // next request follows the data, so a read at 0 with size 4 puts the next kind at
    // kReadHeaderSize + 4. A missing end mark, an unknown kind or an overrun returns false before
    // anything is touched.
    for (;;) {
        if (at + 4 > space) {
            return false;
        }
        std::uint32_t kind = GetDword(area + at);
        if (kind == fsuipc::kEndMark) {
            break;
        }
        std::size_t header;
        if (kind == fsuipc::kReadRequest) {
            header = fsuipc::kReadHeaderSize;
        } else if (kind == fsuipc::kWriteRequest) {
            header = fsuipc::kWriteHeaderSize;
        } else {
            return false;
        }
        if (at + header > fsuipc::kRequestSpace) {
            return false;
        }
        Request request{kind, GetDword(area + at + 4), GetDword(area + at + 8), at + header};
        if (static_cast<std::uint64_t>(request.dataAt) + request.size > fsuipc::kRequestSpace) {
            return false;
        }
        requests.push_back(request);
        at = request.dataAt + request.size;
    }
    // In the second pass, reads fill the data slot from the image and writes copy it in.
    for (const Request& request : requests) {
        std::uint8_t* data = area + request.dataAt;
        if (request.kind == fsuipc::kReadRequest) {
            std::vector<std::uint8_t> value = Peek(request.offset, request.size);
            // A zero-size read has no bytes to copy.
            if (!value.empty()) {
                std::memcpy(data, value.data(), value.size());
            }
            continue;
        }
        FsuipcWrite write;
        write.offset = request.offset;
        write.bytes.assign(data, data + request.size);
        write.atMs = nowMs;
        write.applied = false;
        // Each byte is applied on its own, skipping bytes past the image or in the read-only span.
        // applied is set if any byte landed, and the write is logged either way.
        for (std::uint32_t i = 0; i < request.size; ++i) {
            std::uint64_t target = static_cast<std::uint64_t>(request.offset) + i;
            if (target < kSize && !ReadOnly(static_cast<std::uint32_t>(target))) {
                bytes_[target] = data[i];
                write.applied = true;
            }
        }
        if (writes != nullptr) {
            writes->push_back(std::move(write));
        }
    }
    return true;
}

class MemoryFsuipc::Area : public FsuipcArea {
  public:
    // Starts zeroed; the owner counted it as open before constructing it.
    explicit Area(MemoryFsuipc& owner) : owner_(owner), bytes_(fsuipc::kAreaSize, 0) {}
    ~Area() override {
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        --owner_.openAreas_;
    }
    std::uint8_t* Bytes() override { return bytes_.data(); }
    // The timeout argument is ignored.
    FsuipcExchange Exchange(unsigned) override { return owner_.Exchange(bytes_.data()); }

  private:
    MemoryFsuipc& owner_;
    std::vector<std::uint8_t> bytes_;
};

void MemoryFsuipc::SetPeer(FsuipcPeer peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = peer;
}

void MemoryFsuipc::SetRegisterFails(bool fails) {
    std::lock_guard<std::mutex> lock(mutex_);
    registerFails_ = fails;
}

void MemoryFsuipc::SetAreaStatus(FsuipcAreaStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    areaStatus_ = status;
}

void MemoryFsuipc::SetMode(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

std::vector<FsuipcWrite> MemoryFsuipc::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

std::vector<std::string> MemoryFsuipc::AreaNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
}

int MemoryFsuipc::Exchanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exchanges_;
}

int MemoryFsuipc::OpenAreas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openAreas_;
}

FsuipcPeer MemoryFsuipc::FindPeer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_;
}

bool MemoryFsuipc::RegisterMessage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !registerFails_;
}

// Every requested name is recorded, even when the set status refuses the area.
FsuipcAreaStatus MemoryFsuipc::CreateArea(const std::string& name,
                                          std::unique_ptr<FsuipcArea>* area) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.push_back(name);
    if (areaStatus_ != FsuipcAreaStatus::Ok) {
        return areaStatus_;
    }
    ++openAreas_;
    *area = std::make_unique<Area>(*this);
    return FsuipcAreaStatus::Ok;
}

FsuipcExchange MemoryFsuipc::Exchange(std::uint8_t* bytes) {
    // The clock is read before the lock, and without a clock, writes are stamped 0. Every call
    // counts, whatever the mode. Only Answer touches the area. BadAnswer reports an answer without
    // the done flag, as does a block that fails the checks.
    std::uint64_t now = clock_ != nullptr ? clock_->NowMs() : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    ++exchanges_;
    switch (mode_) {
        case Mode::TimeOut:
            return {FsuipcExchangeStatus::TimedOut, 0};
        case Mode::PeerGone:
            return {FsuipcExchangeStatus::PeerGone, 0};
        case Mode::Fail:
            return {FsuipcExchangeStatus::Failed, 0};
        case Mode::BadAnswer:
            return {FsuipcExchangeStatus::Answered, 0};
        case Mode::Answer:
            break;
    }
    bool done = memory_.Execute(bytes, fsuipc::kAreaSize, now, &writes_);
    return {FsuipcExchangeStatus::Answered, done ? fsuipc::kAnswerDone : 0};
}

}  // namespace zrx
