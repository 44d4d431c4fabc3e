/*
 * Implements the HID transport against a board host reached over a socket, one connection per
 * request. Enumerate and Open each connect, send one request frame and wait up to five seconds for
 * the answer; Open then gives the socket, with any bytes read past the answer, to a Connection
 * whose thread sorts incoming frames into input reports, read failures, removal and write answers.
 * WatchChanges does the same handshake and hands its socket to a Watch whose thread calls the
 * handler per change. Load and Unload only count; Enumerate and Open refuse while the count is
 * zero.
 */
#include "platform/posix/posix_hid.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/common/hid_wire.h"
#include "platform/common/wire_frame.h"
#include "platform/posix/posix_socket.h"

namespace zrx {

namespace {

// How long Enumerate, Open and WatchChanges wait for the host's first answer.
constexpr int kAnswerTimeoutMs = 5000;

std::unique_ptr<WireSocket> Connect(const std::string& address) {
    WireAddress where;
    if (!ParseWireAddress(address, &where)) {
        return nullptr;
    }
    return ConnectWireSocket(where);
}

// Waits for the next frame on a connection nobody else reads yet. False when none comes.
bool AwaitFrame(WireSocket& socket, WireFrameReader& reader, WireFrame* frame) {
    using Clock = std::chrono::steady_clock;
    // Returns the first whole frame of any type; callers check its type. Bytes past it stay in
    // `reader`, which is why callers pass that reader on to the Connection or Watch.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    for (;;) {
        WireFrameReader::Result next = reader.Next(frame);
        if (next == WireFrameReader::Result::Frame) {
            return true;
        }
        if (next == WireFrameReader::Result::Malformed) {
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        std::uint8_t buffer[4096];
        // Receives for at most the time left, so the total wait stays within kAnswerTimeoutMs
        // however the answer is split.
        long received = socket.Receive(buffer, sizeof buffer, static_cast<int>(left.count()));
        if (received < 0) {
            return false;
        }
        reader.Append(buffer, static_cast<std::size_t>(received));
    }
}

// One open interface. A thread of its own reads the connection and sorts what the host
// sends: input reports queue up for ReadReport, write answers go to the waiting writer.
class Connection : public HidConnection {
  public:
    // The thread starts in the body, after every member is constructed, so Receive never meets an
    // unbuilt mutex or queue.
    Connection(std::unique_ptr<WireSocket> socket, WireFrameReader reader)
        : socket_(std::move(socket)), reader_(std::move(reader)) {
        receiver_ = std::thread([this] { Receive(); });
    }

    // Setting cancelled_ wakes waiting callers, and the shutdown makes the receiver's blocking
    // Receive fail so the join returns.
    ~Connection() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        socket_->Shutdown();
        receiver_.join();
    }

    HidIoResult ReadReport(unsigned char* out, std::size_t length, int timeoutMs) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Any of these ends the wait; they are checked in the order below, so a cancelled or gone
        // connection says so even with reports still queued.
        auto ready = [this] { return cancelled_ || gone_ || failures_ > 0 || !input_.empty(); };
        if (timeoutMs < 0) {
            changed_.wait(lock, ready);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return {HidIoStatus::TimedOut, 0};
        }
        if (cancelled_) {
            return {HidIoStatus::Cancelled, 0};
        }
        if (gone_) {
            return {HidIoStatus::Gone, 0};
        }
        // Each host read failure yields one Failed result, ahead of any queued report.
        if (failures_ > 0) {
            --failures_;
            return {HidIoStatus::Failed, 0};
        }
        // Reports come out in arrival order; a longer one is cut to `length`, a shorter one copies
        // only its own bytes, and `bytes` tells how many.
        std::string report = std::move(input_.front());
        input_.pop_front();
        std::size_t copied = std::min(length, report.size());
        std::memcpy(out, report.data(), copied);
        return {HidIoStatus::Ok, copied};
    }

    HidIoResult WriteReport(const unsigned char* data, std::size_t length, int timeoutMs) override {
        // Held through the answer, so a second writer waits and answers are never confused between
        // writers.
        std::lock_guard<std::mutex> writing(writeMutex_);
        HidWriteRequest request;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (cancelled_) {
                return {HidIoStatus::Cancelled, 0};
            }
            if (gone_) {
                return {HidIoStatus::Gone, 0};
            }
            // An answer arriving after its writer timed out carries an older number and satisfies
            // no later write.
            request.sequence = ++sequence_;
        }
        request.timeoutMs = timeoutMs;
        request.report.assign(reinterpret_cast<const char*>(data), length);
        WireBytes frame = EncodeHidWrite(request);
        // A failed send means the socket is closed: Cancelled when Cancel did it, Gone otherwise.
        if (!socket_->SendAll(frame.data(), frame.size())) {
            std::lock_guard<std::mutex> lock(mutex_);
            return {cancelled_ ? HidIoStatus::Cancelled : HidIoStatus::Gone, 0};
        }
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] { return cancelled_ || gone_ || answered_ == request.sequence; };
        if (timeoutMs < 0) {
            changed_.wait(lock, ready);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return {HidIoStatus::TimedOut, 0};
        }
        // Checked first, so an answer that came together with cancellation or removal is still
        // returned.
        if (answered_ == request.sequence) {
            return answer_;
        }
        return {cancelled_ ? HidIoStatus::Cancelled : HidIoStatus::Gone, 0};
    }

    // Does not join: the receiver ends by itself once the shutdown fails its Receive, and callers
    // see Cancelled because that flag is checked first.
    void Cancel() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
        socket_->Shutdown();
    }

  private:
    // Handles every whole frame already buffered before blocking on the socket again, without a
    // time limit.
    void Receive() {
        for (;;) {
            WireFrame frame;
            WireFrameReader::Result next = reader_.Next(&frame);
            if (next == WireFrameReader::Result::Frame) {
                File(frame);
                continue;
            }
            std::uint8_t buffer[4096];
            long received = next == WireFrameReader::Result::Malformed
                                ? -1
                                : socket_->Receive(buffer, sizeof buffer, -1);
            if (received < 0) {
                // The host closed the connection, or it was cancelled: the device is gone
                // for this handle either way.
                std::lock_guard<std::mutex> lock(mutex_);
                gone_ = true;
                changed_.notify_all();
                return;
            }
            reader_.Append(buffer, static_cast<std::size_t>(received));
        }
    }

    // Runs under mutex_ and wakes all waiters after every frame; unknown frame types are ignored.
    void File(const WireFrame& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (frame.type) {
            case kHidInput: {
                std::string report;
                // Input arriving after Cancel, or that does not decode, is dropped.
                if (DecodeHidBlob(frame.payload, &report) && !cancelled_) {
                    input_.push_back(std::move(report));
                }
                break;
            }
            case kHidReadFailed:
                ++failures_;
                break;
            case kHidGone:
                gone_ = true;
                break;
            case kHidWritten: {
                HidWriteAnswer answer;
                if (DecodeHidWritten(frame.payload, &answer)) {
                    // Only the latest answer is kept; writeMutex_ allows just one writer to be
                    // waiting for it.
                    answered_ = answer.sequence;
                    answer_ = answer.result;
                }
                break;
            }
            default:
                break;
        }
        changed_.notify_all();
    }

    std::unique_ptr<WireSocket> socket_;
    WireFrameReader reader_;  // the receiver thread's alone
    std::thread receiver_;

    std::mutex writeMutex_;  // one write at a time
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> input_;
    int failures_ = 0;
    bool gone_ = false;
    bool cancelled_ = false;
    std::uint32_t sequence_ = 0;
    std::uint32_t answered_ = 0;
    HidIoResult answer_;
};

// Its state sits in a block the thread also holds, so the Watch may be destroyed from inside the
// handler: the thread is then detached and still finds its state.
class Watch : public PosixHidWatch {
  public:
    Watch(std::unique_ptr<WireSocket> socket, WireFrameReader reader,
          PosixHid::ChangeHandler handler)
        : state_(std::make_shared<State>()) {
        state_->socket = std::move(socket);
        state_->reader = std::move(reader);
        state_->handler = std::move(handler);
        thread_ = std::thread([state = state_] { Run(*state); });
    }

    ~Watch() override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopped = true;
        }
        state_->socket->Shutdown();
        // On its own thread means from inside the handler, and a thread cannot join itself.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // ends by itself once the handler returns
        } else {
            thread_.join();
        }
    }

  private:
    struct State {
        std::unique_ptr<WireSocket> socket;
        WireFrameReader reader;
        PosixHid::ChangeHandler handler;
        std::mutex mutex;
        bool stopped = false;
    };

    static void Run(State& state) {
        for (;;) {
            WireFrame frame;
            WireFrameReader::Result next = state.reader.Next(&frame);
            if (next == WireFrameReader::Result::Frame) {
                bool arrived = false;
                std::string path;
                // Frames of other types, and change frames that do not decode, are skipped.
                if (frame.type == kHidChange && DecodeHidChange(frame.payload, &arrived, &path)) {
                    {
                        // Checked before each handler call so none starts once destruction has
                        // begun; the lock is released first so the handler may destroy the Watch.
                        std::lock_guard<std::mutex> lock(state.mutex);
                        if (state.stopped) {
                            return;
                        }
                    }
                    try {
                        state.handler(arrived, path);
                    } catch (...) {
                        // The handler's own fault; later changes are still delivered.
                    }
                }
                continue;
            }
            std::uint8_t buffer[4096];
            long received = next == WireFrameReader::Result::Malformed
                                ? -1
                                : state.socket->Receive(buffer, sizeof buffer, -1);
            // A shutdown, a closed connection or a malformed stream ends the thread without
            // telling the handler.
            if (received < 0) {
                return;
            }
            state.reader.Append(buffer, static_cast<std::size_t>(received));
        }
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace

PosixHid::PosixHid(std::string address) : fixedAddress_(true), address_(std::move(address)) {}

// A fixed address, else kAddressVariable read anew at each call, so a changed environment affects
// the next request; unset gives an empty address.
std::string PosixHid::Address() const {
    if (fixedAddress_) {
        return address_;
    }
    const char* value = std::getenv(kAddressVariable);
    return value ? value : "";
}

// Always succeeds; Unload never takes the count below zero.
bool PosixHid::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++loads_;
    return true;
}

void PosixHid::Unload() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loads_ > 0) {
        --loads_;
    }
}

std::vector<HidDeviceInfo> PosixHid::Enumerate(
    const std::function<bool(std::uint16_t, std::uint16_t)>& accept) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (loads_ == 0) {
            return {};
        }
    }
    std::unique_ptr<WireSocket> socket = Connect(Address());
    if (!socket) {
        return {};
    }
    WireBytes request = MakeWireFrame(kHidEnumerate, {});
    WireFrameReader reader;
    WireFrame frame;
    std::vector<HidDeviceInfo> all;
    // Any failure, a wrong answer type included, gives an empty list, the same as a host with no
    // devices.
    if (!socket->SendAll(request.data(), request.size()) || !AwaitFrame(*socket, reader, &frame) ||
        frame.type != kHidDeviceList || !DecodeHidDeviceList(frame.payload, &all)) {
        return {};
    }
    std::vector<HidDeviceInfo> found;
    for (HidDeviceInfo& info : all) {
        // Filtering happens here, after the host has sent the whole list.
        if (accept(info.vendorId, info.productId)) {
            found.push_back(std::move(info));
        }
    }
    return found;
}

std::unique_ptr<HidConnection> PosixHid::Open(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (loads_ == 0) {
            return nullptr;
        }
    }
    std::unique_ptr<WireSocket> socket = Connect(Address());
    if (!socket) {
        return nullptr;
    }
    WireBytes request = EncodeHidBlob(kHidOpen, path);
    WireFrameReader reader;
    WireFrame frame;
    std::uint32_t opened = 0;
    if (!socket->SendAll(request.data(), request.size()) || !AwaitFrame(*socket, reader, &frame) ||
        frame.type != kHidOpened) {
        return nullptr;
    }
    WireReader fields(frame.payload);
    // The answer must be exactly one 32-bit value equal to 1; anything else is a refusal.
    if (!fields.U32(&opened) || !fields.AtEnd() || opened != 1) {
        return nullptr;
    }
    // The reader goes along with the socket so bytes that came right after the answer are not
    // lost.
    return std::make_unique<Connection>(std::move(socket), std::move(reader));
}

// Unlike Enumerate and Open, it does not check the load count.
std::unique_ptr<PosixHidWatch> PosixHid::WatchChanges(ChangeHandler handler) {
    std::unique_ptr<WireSocket> socket = Connect(Address());
    if (!socket) {
        return nullptr;
    }
    WireBytes request = MakeWireFrame(kHidWatch, {});
    WireFrameReader reader;
    WireFrame frame;
    // The host confirms the watch with an empty change list before anything can change.
    if (!socket->SendAll(request.data(), request.size()) || !AwaitFrame(*socket, reader, &frame) ||
        frame.type != kHidWatch) {
        return nullptr;
    }
    return std::make_unique<Watch>(std::move(socket), std::move(reader), std::move(handler));
}

}  // namespace zrx
