#include "platform/common/sim_wire_client.h"

#include <chrono>

namespace zrx {

SimWireClient::SimWireClient(std::unique_ptr<WireSocket> socket, int replyTimeoutMs)
    : socket_(std::move(socket)), replyTimeoutMs_(replyTimeoutMs) {}

SimWireClient::~SimWireClient() {
    Disconnect();
}

void SimWireClient::Disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!lost_) {
        socket_->Shutdown();
        lost_ = true;
    }
}

bool SimWireClient::ReceiveLocked(int timeoutMs) {
    std::uint8_t buffer[16384];
    long received = socket_->Receive(buffer, sizeof buffer, timeoutMs);
    if (received < 0) {
        lost_ = true;
        return false;
    }
    reader_.Append(buffer, static_cast<std::size_t>(received));
    return true;
}

void SimWireClient::FileFramesLocked(std::uint32_t sequence, bool* answered, SimResult* result) {
    WireFrame frame;
    for (;;) {
        WireFrameReader::Result next = reader_.Next(&frame);
        if (next == WireFrameReader::Result::NeedMore) {
            return;
        }
        if (next == WireFrameReader::Result::Malformed) {
            // Nothing after a broken frame can be trusted.
            socket_->Shutdown();
            lost_ = true;
            return;
        }
        if (frame.type == kSimWireMessage) {
            messages_.push_back(std::move(frame.payload));
        } else if (frame.type == kSimWireReply) {
            std::uint32_t replySequence = 0;
            std::int32_t code = 0;
            // A reply to a call that gave up waiting is dropped.
            if (DecodeSimReply(frame.payload, &replySequence, &code) && answered &&
                replySequence == sequence) {
                *answered = true;
                *result = code;
            }
        }
    }
}

SimResult SimWireClient::Call(SimOperation operation, std::vector<SimArgument> arguments) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lost_) {
        return kConnectionLost;
    }
    SimWireRequest request;
    request.sequence = ++sequence_;
    request.operation = operation;
    request.arguments = std::move(arguments);
    WireBytes frame = EncodeSimRequest(request);
    if (!socket_->SendAll(frame.data(), frame.size())) {
        socket_->Shutdown();
        lost_ = true;
        return kConnectionLost;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(replyTimeoutMs_);
    bool answered = false;
    SimResult result = kNoAnswer;
    for (;;) {
        FileFramesLocked(request.sequence, &answered, &result);
        if (answered) {
            return result;
        }
        if (lost_) {
            return kConnectionLost;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return kNoAnswer;
        }
        if (!ReceiveLocked(static_cast<int>(left.count()))) {
            FileFramesLocked(request.sequence, &answered, &result);
            return answered ? result : kConnectionLost;
        }
    }
}

std::deque<std::vector<std::uint8_t>> SimWireClient::TakeMessages(SimResult* status) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!lost_) {
        std::size_t before = reader_.Buffered();
        if (!ReceiveLocked(0) || reader_.Buffered() == before) {
            break;
        }
    }
    FileFramesLocked(0, nullptr, nullptr);
    if (status) {
        *status = lost_ ? kConnectionLost : kSimOk;
    }
    std::deque<std::vector<std::uint8_t>> taken;
    taken.swap(messages_);
    return taken;
}

}  // namespace zrx
