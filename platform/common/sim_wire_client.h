// The client end of the simulator wire protocol (sim_wire.h), shared by the POSIX adapter and
// the stand-in SimConnect.dll: each call is one request answered by its result; messages
// wait for the next CallDispatch. A reader thread of the connection takes in what the
// simulator sends as it arrives: it hands each result to its waiting call and tells the
// owner when messages are ready (the signal of SimConnect_Open's event). Safe to call from
// several threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

    // Runs on the reader thread each time messages have arrived, and once when the connection
    // is lost; must not call back into the client.
    using MessagesReady = std::function<void()>;

    explicit SimWireClient(std::unique_ptr<WireSocket> socket, MessagesReady onMessages = nullptr,
                           int replyTimeoutMs = 10000);
    // Ends the connection and waits for the reader thread.
    ~SimWireClient();
    SimWireClient(const SimWireClient&) = delete;
    SimWireClient& operator=(const SimWireClient&) = delete;

    // Sends one call and waits for its result.
    SimResult Call(SimOperation operation, std::vector<SimArgument> arguments);

    // Every message received so far, in order, without waiting. `status` becomes kSimOk, or
    // kConnectionLost once the connection is gone (messages that came before are still
    // handed over).
    std::deque<std::vector<std::uint8_t>> TakeMessages(SimResult* status);

    // Ends the connection; later calls answer kConnectionLost.
    void Disconnect();

  private:
    void Read();
    void LoseLocked();
    // Files whole frames; answers whether messages were among them.
    bool FileFramesLocked();

    const std::unique_ptr<WireSocket> socket_;
    const MessagesReady onMessages_;
    const int replyTimeoutMs_;
    std::mutex sendMutex_;  // one request on the wire at a time
    std::mutex mutex_;      // everything below
    std::condition_variable replied_;
    WireFrameReader reader_;
    std::deque<std::vector<std::uint8_t>> messages_;
    // Calls waiting for their result, by sequence; a result nobody waits for is dropped.
    std::map<std::uint32_t, std::optional<SimResult>> waiting_;
    std::uint32_t sequence_ = 0;
    bool lost_ = false;
    std::thread readerThread_;
};

}  // namespace zrx
