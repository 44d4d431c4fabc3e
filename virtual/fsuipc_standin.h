// FSUIPC as the bridge meets it, for tests, zrx-sim and the Windows stand-in window: an
// offset memory that carries out request blocks byte for byte (reads filled in, writes
// applied and recorded), with the version offsets of the real peer; and an in-process
// transport that hands the link's area to it, with switches for every failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fsuipc.h"

namespace zrx {

class Clock;

// One write FSUIPC carried out (or refused, for a read-only offset).
struct FsuipcWrite {
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t atMs = 0;  // the clock when it was applied (0 without a clock)
    bool applied = true;     // false for offsets FSUIPC keeps to itself

    // "FSUIPC 0x0B46 ← 01 (1 byte)"
    std::string Describe() const;
};

class FsuipcMemory {
  public:
    // Offsets 0 to 0xFFFF; 0x3304 holds the FSUIPC version, 0x3308 the simulator's, with
    // 0xFADE in its upper half, which clients cannot change.
    static constexpr std::uint32_t kSize = 0x10000;
    static constexpr std::uint32_t kDefaultFsuipcVersion = 0x40975000;  // 4.975
    static constexpr std::uint32_t kDefaultSimulatorVersion = 0xFADE000D;

    FsuipcMemory();

    void SetFsuipcVersion(std::uint32_t version);
    void SetSimulatorVersion(std::uint32_t version);
    std::vector<std::uint8_t> Peek(std::uint32_t offset, std::uint32_t size) const;
    std::uint32_t PeekDword(std::uint32_t offset) const;

    // Carries out the request block at the start of `area`: every read gets its bytes, every
    // write is applied (and appended to `writes`). False, with nothing applied, for a block
    // that does not parse: an unknown request kind, a request that runs past the request
    // space, or no end mark.
    bool Execute(std::uint8_t* area, std::size_t areaSize, std::uint64_t nowMs,
                 std::vector<FsuipcWrite>* writes);

  private:
    static bool ReadOnly(std::uint32_t offset);
    std::vector<std::uint8_t> bytes_;
};

// The transport for in-process tests: the peer is an FsuipcMemory in this process.
class MemoryFsuipc : public FsuipcTransport {
  public:
    enum class Mode { Answer, BadAnswer, TimeOut, PeerGone, Fail };

    explicit MemoryFsuipc(Clock* clock = nullptr) : clock_(clock) {}

    // --- set-up
    void SetPeer(FsuipcPeer peer);
    void SetRegisterFails(bool fails);
    void SetAreaStatus(FsuipcAreaStatus status);
    void SetMode(Mode mode);
    FsuipcMemory& Memory() { return memory_; }

    // --- what happened
    std::vector<FsuipcWrite> Writes() const;
    std::vector<std::string> AreaNames() const;
    int Exchanges() const;
    int OpenAreas() const;

    // --- FsuipcTransport
    FsuipcPeer FindPeer() override;
    bool RegisterMessage() override;
    FsuipcAreaStatus CreateArea(const std::string& name,
                                std::unique_ptr<FsuipcArea>* area) override;

  private:
    class Area;
    FsuipcExchange Exchange(std::uint8_t* bytes);

    Clock* clock_;
    mutable std::mutex mutex_;
    FsuipcPeer peer_ = FsuipcPeer::Fsuipc;
    bool registerFails_ = false;
    FsuipcAreaStatus areaStatus_ = FsuipcAreaStatus::Ok;
    Mode mode_ = Mode::Answer;
    FsuipcMemory memory_;
    std::vector<FsuipcWrite> writes_;
    std::vector<std::string> names_;
    int exchanges_ = 0;
    int openAreas_ = 0;
};

}  // namespace zrx
