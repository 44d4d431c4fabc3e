/*
 * Drives the FSUIPC request protocol over a shared area that the transport creates. Open finds a
 * peer, registers the message and creates an area named from the process id and a per-open
 * counter. It then runs a version handshake through the same Read, Write and Process path that
 * callers use later. Read and Write only append encoded requests to the area; Process ends the
 * block, makes one exchange and copies the answers into the recorded destinations. Each operation
 * leaves its code in result_, and transport failures go through Fail, which closes the link so
 * that a fresh Open is needed.
 */
#include "bridge/fsuipc_link.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace zrx {
namespace {

// Indexed by the result codes in fsuipc_link.h, so the order of entries must follow those
// constants for FsuipcResultText to give the right text.
const char* const kResultTexts[] = {
    "Okay",
    "Attempt to Open when already Open",
    "Cannot link to FSUIPC or WideClient",
    "Failed to Register common message with Windows",
    "Failed to create Atom for mapping filename",
    "Failed to create a file mapping object",
    "Failed to open a view to the file map",
    "Incorrect version of FSUIPC, or not FSUIPC",
    "Flight Simulator is not version requested",
    "Call cannot execute: Link not Open",
    "Call cannot execute: No requests accumulated",
    "IPC timed out all retries",
    "IPC sendmessage failed all retries",
    "IPC request contains bad data",
    "Maybe running on WideClient, but FS not running on Server, or wrong FSUIPC",
    "Read or Write request cannot be added, memory for Process is full",
};

// Writes little-endian whatever the host's byte order: 0x12345678 becomes the bytes 78 56 34 12.
void PutDword(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

const char* FsuipcResultText(int code) {
    // The bound is the table's length, 16, so codes 0 to 15 have texts and anything else,
    // negatives included, falls back.
    if (code < 0 || code >= static_cast<int>(sizeof kResultTexts / sizeof kResultTexts[0])) {
        return "Unknown error";
    }
    return kResultTexts[code];
}

FsuipcLink::FsuipcLink(FsuipcTransport& transport, Clock& clock, std::uint32_t processId)
    : transport_(transport), clock_(clock), processId_(processId) {}

FsuipcLink::~FsuipcLink() = default;

// The code is stored after Close, so the caller still sees why the link ended.
int FsuipcLink::Fail(int code) {
    Close();
    result_ = code;
    return code;
}

bool FsuipcLink::Open() {
    if (open_) {
        result_ = fsuipc::kAlreadyOpen;
        return false;
    }
    peer_ = transport_.FindPeer();
    if (peer_ == FsuipcPeer::None) {
        result_ = fsuipc::kNoPeer;
        return false;
    }
    if (!transport_.RegisterMessage()) {
        // A failed registration leaves the link unopened, so the peer found above is forgotten
        // without going through Fail.
        peer_ = FsuipcPeer::None;
        result_ = fsuipc::kMessageFailed;
        return false;
    }
    open_ = true;
    // Each open takes a new counter, so every open uses a different area name; process 0x1A4 on
    // its second open uses the suffix :1A4:2.
    ++counter_;
    char name[64];
    std::snprintf(name, sizeof name, "%s:%X:%X", fsuipc::kMessageName,
                  static_cast<unsigned>(processId_), static_cast<unsigned>(counter_));
    switch (transport_.CreateArea(name, &area_)) {
        case FsuipcAreaStatus::Ok:
            break;
        case FsuipcAreaStatus::AtomFailed:
            Fail(fsuipc::kAtomFailed);
            return false;
        case FsuipcAreaStatus::MappingFailed:
            Fail(fsuipc::kMappingFailed);
            return false;
        case FsuipcAreaStatus::ViewFailed:
            Fail(fsuipc::kViewFailed);
            return false;
    }
    // An Ok status that comes with no area is treated as a failed view.
    if (!area_) {
        Fail(fsuipc::kViewFailed);
        return false;
    }
    next_ = 0;
    reads_.clear();

    std::uint32_t fsuipcVersion = 0;
    std::uint32_t simulatorVersion = 0;
    // Repeats until both versions read nonzero or the attempts run out; a peer that keeps
    // answering zeros reaches the version check below and fails there.
    for (int attempt = 0;
         attempt < fsuipc::kHandshakeAttempts && (fsuipcVersion == 0 || simulatorVersion == 0);
         ++attempt) {
        int code = Read(fsuipc::kFsuipcVersionOffset, 4, &fsuipcVersion);
        if (code == fsuipc::kOk) {
            code = Read(fsuipc::kSimulatorVersionOffset, 4, &simulatorVersion);
        }
        // The client kit version goes only with the first exchange; 1004 is sent as the bytes EC
        // 03.
        if (code == fsuipc::kOk && attempt == 0) {
            const std::uint8_t kit[2] = {fsuipc::kClientKitVersion & 0xFF,
                                         fsuipc::kClientKitVersion >> 8};
            code = Write(fsuipc::kClientVersionOffset, 2, kit);
        }
        if (code == fsuipc::kOk) {
            code = Process();
        }
        if (code != fsuipc::kOk) {
            Fail(code);
            return false;
        }
        // The first retry follows at once; only later attempts are spaced by kHandshakeRetryMs.
        if (attempt > 0) {
            clock_.SleepMs(fsuipc::kHandshakeRetryMs);
        }
    }
    fsuipcVersion_ = fsuipcVersion;
    // The high half of the simulator version must carry the mark; through WideClient a failed
    // check is reported as a server without the simulator instead of a wrong version.
    if (fsuipcVersion < fsuipc::kMinimumFsuipcVersion ||
        (simulatorVersion & fsuipc::kSimulatorMarkMask) != fsuipc::kSimulatorMark) {
        Fail(peer_ == FsuipcPeer::WideClient ? fsuipc::kWideClientWithoutServer
                                             : fsuipc::kWrongVersion);
        return false;
    }
    // Only the low half is kept, so 0xFADE000A gives 0x000A.
    simulatorVersion_ = simulatorVersion & 0xFFFF;
    result_ = fsuipc::kOk;
    return true;
}

// Each request is laid out as kind, offset and size dwords, a fourth dword for reads holding the
// read's index, then the data. The space check is done in 64 bits so that a large size cannot wrap
// around.
int FsuipcLink::Add(std::uint32_t kind, std::uint32_t offset, std::uint32_t size, const void* bytes,
                    void* destination) {
    if (!open_) {
        return result_ = fsuipc::kNotOpen;
    }
    const std::size_t header =
        kind == fsuipc::kReadRequest ? fsuipc::kReadHeaderSize : fsuipc::kWriteHeaderSize;
    if (static_cast<std::uint64_t>(next_) + header + size > fsuipc::kRequestSpace) {
        return result_ = fsuipc::kBlockFull;
    }
    std::uint8_t* at = area_->Bytes() + next_;
    PutDword(at, kind);
    PutDword(at + 4, offset);
    PutDword(at + 8, size);
    if (kind == fsuipc::kReadRequest) {
        PutDword(at + 12, static_cast<std::uint32_t>(reads_.size()));
        reads_.push_back({next_ + header, size, destination});
        // Read slots are zeroed so that no bytes from an earlier exchange remain where the answer
        // will be written.
        std::memset(at + header, 0, size);
    } else if (size > 0) {
        std::memcpy(at + header, bytes, size);
    }
    next_ += header + size;
    return result_ = fsuipc::kOk;
}

int FsuipcLink::Read(std::uint32_t offset, std::uint32_t size, void* destination) {
    return Add(fsuipc::kReadRequest, offset, size, nullptr, destination);
}

int FsuipcLink::Write(std::uint32_t offset, std::uint32_t size, const void* bytes) {
    return Add(fsuipc::kWriteRequest, offset, size, bytes, nullptr);
}

int FsuipcLink::Process() {
    if (!open_) {
        return result_ = fsuipc::kNotOpen;
    }
    if (next_ == 0) {
        return result_ = fsuipc::kNothingToSend;
    }
    // The end mark goes right after the last request and tells the peer where the block stops.
    PutDword(area_->Bytes() + next_, fsuipc::kEndMark);
    FsuipcExchange exchange = area_->Exchange(fsuipc::kExchangeTimeoutMs);
    // The pending reads and the position are taken and reset before the status is looked at, so
    // after any outcome the block is empty and requests must be added again.
    std::vector<PendingRead> reads;
    reads.swap(reads_);
    next_ = 0;
    switch (exchange.status) {
        case FsuipcExchangeStatus::Answered:
            break;
        case FsuipcExchangeStatus::TimedOut:
            return Fail(fsuipc::kTimedOut);
        case FsuipcExchangeStatus::PeerGone:
            return Fail(fsuipc::kNoPeer);
        case FsuipcExchangeStatus::Failed:
            return Fail(fsuipc::kSendFailed);
    }
    // An exchange that returns with an unexpected answer keeps the link open with kBadData and
    // fills no destination.
    if (exchange.answer != fsuipc::kAnswerDone) {
        return result_ = fsuipc::kBadData;
    }
    // Destinations are written only here, so the pointers given to Read must stay valid until this
    // point.
    for (const PendingRead& read : reads) {
        if (read.size > 0) {
            std::memcpy(read.destination, area_->Bytes() + read.dataAt, read.size);
        }
    }
    return result_ = fsuipc::kOk;
}

// Also works on a link that is already closed; counter_ and the last versions read are kept.
void FsuipcLink::Close() {
    area_.reset();
    open_ = false;
    peer_ = FsuipcPeer::None;
    next_ = 0;
    reads_.clear();
}

}  // namespace zrx
