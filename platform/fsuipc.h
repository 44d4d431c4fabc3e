// The FSUIPC transport: finding the peer window (FSUIPC itself, or WideClient's), the named
// shared memory area that carries the request block, and the blocking exchange of it. The
// request block's format is portable logic (bridge/fsuipc_link.h); only how the area reaches
// the peer is the platform's. Windows: window messages, a global atom and a paging-file
// mapping. POSIX: the stand-in simulator plays FSUIPC over its loopback address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zrx {

namespace fsuipc {
// The whole shared area; requests are gathered in its first kRequestSpace bytes.
constexpr std::size_t kAreaSize = 0x8000;
constexpr std::size_t kRequestSpace = 0x7F00;
constexpr const char* kMessageName = "FsasmLib:IPC";
constexpr const char* kFsuipcWindowClass = "UIPCMAIN";
constexpr const char* kWideClientWindowClass = "FS98MAIN";
// How long one exchange may block.
constexpr unsigned kExchangeTimeoutMs = 2000;
// The peer's answer to an exchange that it carried out.
constexpr std::uintptr_t kAnswerDone = 1;

// Request block layout: requests follow each other without padding; a DWORD 0 ends the list.
constexpr std::uint32_t kEndMark = 0;
constexpr std::uint32_t kReadRequest = 1;   // id, offset, size, destination slot, data
constexpr std::uint32_t kWriteRequest = 2;  // id, offset, size, data
constexpr std::size_t kReadHeaderSize = 16;
constexpr std::size_t kWriteHeaderSize = 12;

// Offsets the link itself uses.
constexpr std::uint32_t kFsuipcVersionOffset = 0x3304;
constexpr std::uint32_t kSimulatorVersionOffset = 0x3308;
constexpr std::uint32_t kClientVersionOffset = 0x330A;
}  // namespace fsuipc

enum class FsuipcPeer { None, Fsuipc, WideClient };

enum class FsuipcAreaStatus {
    Ok,
    AtomFailed,     // the global atom naming the area could not be added
    MappingFailed,  // the shared memory could not be created, or the name was taken
    ViewFailed,     // the memory could not be mapped for writing
};

enum class FsuipcExchangeStatus {
    Answered,  // the peer handled the message; see the answer
    TimedOut,  // no answer in time (also: the system reports a failure without a reason)
    PeerGone,  // the peer window no longer exists
    Failed,    // any other failure of the exchange
};

struct FsuipcExchange {
    FsuipcExchangeStatus status = FsuipcExchangeStatus::Failed;
    std::uintptr_t answer = 0;
};

// One shared area made known to the peer. Destroying it releases the atom, the view and the
// memory.
class FsuipcArea {
  public:
    virtual ~FsuipcArea() = default;
    // The area's fsuipc::kAreaSize bytes.
    virtual std::uint8_t* Bytes() = 0;
    // Hands the area to the peer found last and waits for its answer, at most `timeoutMs`.
    // On return the area holds what the peer wrote into it.
    virtual FsuipcExchange Exchange(unsigned timeoutMs) = 0;
};

class FsuipcTransport {
  public:
    virtual ~FsuipcTransport() = default;
    // Looks for FSUIPC's window, then WideClient's; remembers the one found.
    virtual FsuipcPeer FindPeer() = 0;
    // Registers the exchange message with the system; false when that fails.
    virtual bool RegisterMessage() = 0;
    // Creates the area under `name` and names it to the peer.
    virtual FsuipcAreaStatus CreateArea(const std::string& name,
                                        std::unique_ptr<FsuipcArea>* area) = 0;
};

}  // namespace zrx
