// The bridge's FSUIPC link: opens the link with the version handshake, gathers read and write
// requests in the request block, exchanges them with FSUIPC one block at a time, and turns
// every failure into a result code with a fixed text. Main thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fsuipc.h"

namespace zrx {

class Clock;

// Result codes of the link's operations.
namespace fsuipc {
constexpr int kOk = 0;
constexpr int kAlreadyOpen = 1;
constexpr int kNoPeer = 2;
constexpr int kMessageFailed = 3;
constexpr int kAtomFailed = 4;
constexpr int kMappingFailed = 5;
constexpr int kViewFailed = 6;
constexpr int kWrongVersion = 7;
constexpr int kWrongSimulator = 8;  // never produced: any simulator version is accepted
constexpr int kNotOpen = 9;
constexpr int kNothingToSend = 10;
constexpr int kTimedOut = 11;
constexpr int kSendFailed = 12;
constexpr int kBadData = 13;
constexpr int kWideClientWithoutServer = 14;
constexpr int kBlockFull = 15;

constexpr std::uint32_t kMinimumFsuipcVersion = 0x19980005;
constexpr std::uint32_t kSimulatorMarkMask = 0xFFFF0000;
constexpr std::uint32_t kSimulatorMark = 0xFADE0000;
constexpr std::uint16_t kClientKitVersion = 1004;
constexpr int kHandshakeAttempts = 5;
constexpr unsigned kHandshakeRetryMs = 100;
}  // namespace fsuipc

// The fixed text of a result code; "Unknown error" for any other code.
const char* FsuipcResultText(int code);

class FsuipcLink {
  public:
    FsuipcLink(FsuipcTransport& transport, Clock& clock, std::uint32_t processId);
    ~FsuipcLink();
    FsuipcLink(const FsuipcLink&) = delete;
    FsuipcLink& operator=(const FsuipcLink&) = delete;

    bool IsOpen() const { return open_; }
    // True with result 0 once the peer has passed the version handshake.
    bool Open();
    // Adds a read request; `destination` is filled by the next Process and must live until
    // then.
    int Read(std::uint32_t offset, std::uint32_t size, void* destination);
    // Adds a write request; the bytes are copied into the block at once.
    int Write(std::uint32_t offset, std::uint32_t size, const void* bytes);
    // Hands every gathered request to the peer in one exchange and empties the block.
    int Process();
    // Releases the area and forgets the peer; the link is no longer open.
    void Close();

    int LastResult() const { return result_; }
    const char* ResultText() const { return FsuipcResultText(result_); }
    std::uint32_t FsuipcVersion() const { return fsuipcVersion_; }
    std::uint32_t SimulatorVersion() const { return simulatorVersion_; }

  private:
    int Fail(int code);  // closes the link, answers the code
    int Add(std::uint32_t kind, std::uint32_t offset, std::uint32_t size, const void* bytes,
            void* destination);

    struct PendingRead {
        std::size_t dataAt;  // where the answer lies in the block
        std::uint32_t size;
        void* destination;
    };

    FsuipcTransport& transport_;
    Clock& clock_;
    std::uint32_t processId_;
    std::uint32_t counter_ = 0;
    bool open_ = false;
    FsuipcPeer peer_ = FsuipcPeer::None;
    std::unique_ptr<FsuipcArea> area_;
    std::size_t next_ = 0;  // where the next request goes
    std::vector<PendingRead> reads_;
    int result_ = fsuipc::kOk;
    std::uint32_t fsuipcVersion_ = 0;
    std::uint32_t simulatorVersion_ = 0;
};

}  // namespace zrx
