// The client end of the simulator wire protocol (sim_wire.h), shared by the POSIX adapter and
// the stand-in SimConnect.dll: each call is one request answered by its result; messages
// that arrive meanwhile wait for the next CallDispatch. Safe to call from several threads.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/common/sim_wire.h"
#include "platform/common/wire_frame.h"
#include "platform/simconnect.h"

namespace zrx {

class SimWireClient {
  public:
    // The connection to the simulator is gone.
    static constexpr SimResult kConnectionLost = kSimConnectionLost;
    // No answer within the reply time-out (HRESULT_FROM_WIN32(ERROR_TIMEOUT)).
    static constexpr SimResult kNoAnswer = static_cast<SimResult>(0x800705B4u);

    explicit SimWireClient(std::unique_ptr<WireSocket> socket, int replyTimeoutMs = 10000);
    ~SimWireClient();
    SimWireClient(const SimWireClient&) = delete;
    SimWireClient& operator=(const SimWireClient&) = delete;

    // Sends one call and waits for its result.
    SimResult Call(SimOperation operation, std::vector<SimArgument> arguments);

    // Every message received so far, in order, reading what has arrived without waiting.
    // `status` becomes kSimOk, or kConnectionLost once the connection is gone (messages that
    // came before are still handed over).
    std::deque<std::vector<std::uint8_t>> TakeMessages(SimResult* status);

    // Ends the connection; later calls answer kConnectionLost.
    void Disconnect();

  private:
    // Reads for at most `timeoutMs` and files what came; false once the connection is gone.
    bool ReceiveLocked(int timeoutMs);
    // Files whole frames; a reply with `sequence` is stored in `*result`.
    void FileFramesLocked(std::uint32_t sequence, bool* answered, SimResult* result);

    std::mutex mutex_;
    std::unique_ptr<WireSocket> socket_;
    const int replyTimeoutMs_;
    WireFrameReader reader_;
    std::deque<std::vector<std::uint8_t>> messages_;
    std::uint32_t sequence_ = 0;
    bool lost_ = false;
};

}  // namespace zrx
