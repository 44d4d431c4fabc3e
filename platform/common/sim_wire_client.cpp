/*
 * Lets several threads make calls to the simulator over one socket. Call numbers each request,
 * files it in waiting_, sends it under sendMutex_ and sleeps on replied_. The reader thread (Read)
 * cuts incoming bytes into frames. It queues messages, stores each reply's result in the matching
 * waiting_ entry, then wakes every waiter and signals the owner. mutex_ guards all shared state,
 * and lost_ only ever turns from false to true. Once it is set, each new Call answers
 * kConnectionLost at once, and TakeMessages still hands over what was queued before.
 */
#include "platform/common/sim_wire_client.h"

#include <chrono>
#include <system_error>

namespace zrx {

SimWireClient::SimWireClient(std::unique_ptr<WireSocket> socket, MessagesReady onMessages,
                             int replyTimeoutMs)
    : socket_(std::move(socket)),
      onMessages_(std::move(onMessages)),
      replyTimeoutMs_(replyTimeoutMs) {
    try {
        // The thread starts in the body, after every member it touches has been constructed.
        readerThread_ = std::thread(&SimWireClient::Read, this);
    } catch (const std::system_error&) {
        // No thread, no connection: every call answers kConnectionLost.
        std::lock_guard<std::mutex> lock(mutex_);
        LoseLocked();
    }
}

SimWireClient::~SimWireClient() {
    // Disconnect comes first: the socket shutdown is what lets the blocked Receive in Read return,
    // so join can finish.
    Disconnect();
    if (readerThread_.joinable()) {
        readerThread_.join();
    }
}

void SimWireClient::Disconnect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        LoseLocked();
    }
    // Wakes every Call still waiting so it sees lost_ and returns kConnectionLost instead of
    // sleeping until its deadline.
    replied_.notify_all();
}

void SimWireClient::LoseLocked() {
    // The guard makes loss idempotent: the socket is shut down only once, however many paths
    // report it.
    if (!lost_) {
        // Also ends the reader thread's wait.
        socket_->Shutdown();
        lost_ = true;
    }
}

void SimWireClient::Read() {
    std::vector<std::uint8_t> buffer(16384);
    for (;;) {
        // A negative count means the connection is gone; zero changes nothing and the loop
        // receives again.
        long received = socket_->Receive(buffer.data(), buffer.size(), -1);
        bool messages = false;
        bool lost = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (received < 0) {
                LoseLocked();
            } else if (received > 0) {
                reader_.Append(buffer.data(), static_cast<std::size_t>(received));
                messages = FileFramesLocked();
            }
            // lost_ is copied under the lock so the steps after unlocking act on one consistent
            // value.
            lost = lost_;
        }
        // Notified on every pass: a reply may have been filed, or the connection lost, and each
        // waiter rechecks its own entry.
        replied_.notify_all();
        // The loss is told too, so the owner's next dispatch reports it at once.
        if ((messages || lost) && onMessages_) {
            try {
                onMessages_();
            } catch (...) {
                // A signal that could not be given costs the owner one polling interval.
            }
        }
        // The reader ends only after the owner has been told of the loss.
        if (lost) {
            return;
        }
    }
}

// Drains every whole frame now buffered. Frames of other types and replies that fail to decode are
// skipped. A reply whose sequence is not in waiting_ (its call has given up) is dropped.
bool SimWireClient::FileFramesLocked() {
    bool messages = false;
    WireFrame frame;
    for (;;) {
        WireFrameReader::Result next = reader_.Next(&frame);
        if (next == WireFrameReader::Result::NeedMore) {
            return messages;
        }
        if (next == WireFrameReader::Result::Malformed) {
            // Nothing after a broken frame can be trusted.
            LoseLocked();
            return messages;
        }
        if (frame.type == kSimWireMessage) {
            messages_.push_back(std::move(frame.payload));
            messages = true;
        } else if (frame.type == kSimWireReply) {
            std::uint32_t sequence = 0;
            std::int32_t code = 0;
            if (DecodeSimReply(frame.payload, &sequence, &code)) {
                auto waiting = waiting_.find(sequence);
                if (waiting != waiting_.end()) {
                    waiting->second = code;
                }
            }
        }
    }
}

// Sequences count up from 1 (the first call gets 1) and wrap as unsigned after 0xFFFFFFFF.
SimResult SimWireClient::Call(SimOperation operation, std::vector<SimArgument> arguments) {
    SimWireRequest request;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lost_) {
            return kConnectionLost;
        }
        request.sequence = ++sequence_;
        // The entry exists before the request is sent, so a reply that arrives before this call
        // starts waiting is kept, not dropped.
        waiting_[request.sequence].reset();
    }
    request.operation = operation;
    request.arguments = std::move(arguments);
    WireBytes frame = EncodeSimRequest(request);
    bool sent;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        sent = socket_->SendAll(frame.data(), frame.size());
    }
    using Clock = std::chrono::steady_clock;
    // The time-out is measured from after the send.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!sent) {
        // A failed send marks the loss under mutex_, so the wait below ends at once.
        LoseLocked();
    }
    auto waiting = waiting_.find(request.sequence);
    // The iterator stays valid while unlocked because std::map keeps iterators across other calls'
    // inserts and erases, and only this call erases its own entry.
    replied_.wait_until(lock, deadline, [&] { return waiting->second.has_value() || lost_; });
    std::optional<SimResult> result = waiting->second;
    waiting_.erase(waiting);
    if (result) {
        return *result;
    }
    // A result that arrived wins over a loss; without one, loss and time-out are told apart by
    // lost_.
    return lost_ ? kConnectionLost : kNoAnswer;
}

std::deque<std::vector<std::uint8_t>> SimWireClient::TakeMessages(SimResult* status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status) {
        *status = lost_ ? kConnectionLost : kSimOk;
    }
    std::deque<std::vector<std::uint8_t>> taken;
    // Swapping hands over the whole queue in one step and leaves messages_ empty.
    taken.swap(messages_);
    return taken;
}

}  // namespace zrx
