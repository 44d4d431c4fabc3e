/*
 * Sends each window request as one frame over a single connection to the simulator, opened when
 * first needed, and waits for the matching reply. Call holds the mutex for the whole exchange, so
 * requests go out one at a time and the socket, reader and sequence counter need no other guard. A
 * failure to send, receive or parse drops the connection, and the next call reconnects and reads
 * the address again. The public operations map a missing or refused answer to 0 or a failed send.
 */
#include "platform/posix/posix_window_messages.h"

#include <chrono>
#include <cstdlib>

#include "platform/posix/posix_simconnect.h"
#include "platform/posix/posix_socket.h"

namespace zrx {

PosixWindowMessaging::PosixWindowMessaging(std::string address)
    : fixedAddress_(true), address_(std::move(address)) {}

PosixWindowMessaging::~PosixWindowMessaging() = default;

bool PosixWindowMessaging::ConnectLocked() {
    if (socket_) {
        return true;
    }
    // Unless a fixed address was given, the address is read from the environment on every connect;
    // an unset variable is passed on as an empty text.
    std::string address = address_;
    if (!fixedAddress_) {
        const char* value = std::getenv(PosixSimConnect::kAddressVariable);
        address = value ? value : "";
    }
    WireAddress where;
    if (!ParseWireAddress(address, &where)) {
        return false;
    }
    socket_ = ConnectWireSocket(where);
    // A new connection gets a new reader, so bytes left buffered from an earlier connection are
    // not parsed as the start of its frames.
    reader_ = WireFrameReader();
    return socket_ != nullptr;
}

void PosixWindowMessaging::DropLocked() {
    socket_.reset();
    reader_ = WireFrameReader();
}

std::optional<WindowWireReply> PosixWindowMessaging::Call(WindowWireRequest request, int timeoutMs,
                                                          bool* late) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (late) {
        *late = false;
    }
    if (!ConnectLocked()) {
        return std::nullopt;
    }
    request.sequence = ++sequence_;
    const WireBytes frame = EncodeWindowRequest(request);
    if (!socket_->SendAll(frame.data(), frame.size())) {
        DropLocked();
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        WireFrame received;
        WireFrameReader::Result next;
        // Frames already buffered are used first. Any frame that is not a well-formed reply means
        // the stream is out of step, so the connection is dropped.
        while ((next = reader_.Next(&received)) == WireFrameReader::Result::Frame) {
            WindowWireReply reply;
            if (received.type != kWindowWireReply || !DecodeWindowReply(received.payload, &reply)) {
                DropLocked();
                return std::nullopt;
            }
            // An answer that comes after its request gave up belongs to nobody.
            if (reply.sequence == request.sequence) {
                return reply;
            }
        }
        if (next == WireFrameReader::Result::Malformed) {
            DropLocked();
            return std::nullopt;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A timeout leaves the connection open. A reply that comes later carries an older sequence
        // number and is skipped by the next call.
        if (left <= 0) {
            if (late) {
                *late = true;
            }
            return std::nullopt;
        }
        std::uint8_t buffer[4096];
        // Receive waits at most the time left, so the whole call stays within timeoutMs; a return
        // of 0 just loops back to check the deadline.
        const long got = socket_->Receive(buffer, sizeof buffer, static_cast<int>(left));
        if (got < 0) {
            DropLocked();
            return std::nullopt;
        }
        reader_.Append(buffer, static_cast<std::size_t>(got));
    }
}

WindowId PosixWindowMessaging::FindTopLevelWindow(const std::string& className,
                                                  const std::string& title) {
    WindowWireRequest request;
    request.operation = WindowOperation::FindWindow;
    request.text = className;
    request.title = title;
    std::optional<WindowWireReply> reply = Call(request, kReplyTimeoutMs);
    return reply && reply->ok ? static_cast<WindowId>(reply->value) : 0;
}

GlobalAtom PosixWindowMessaging::AddGlobalAtom(const std::string& text) {
    WindowWireRequest request;
    request.operation = WindowOperation::AddAtom;
    request.text = text;
    std::optional<WindowWireReply> reply = Call(request, kReplyTimeoutMs);
    return reply && reply->ok ? static_cast<GlobalAtom>(reply->value) : 0;
}

void PosixWindowMessaging::DeleteGlobalAtom(GlobalAtom atom) {
    // 0 is what AddGlobalAtom answers on failure, so it is skipped without a round trip.
    if (atom == 0) {
        return;
    }
    WindowWireRequest request;
    request.operation = WindowOperation::DeleteAtom;
    request.number = atom;
    Call(request, kReplyTimeoutMs);
}

std::uint32_t PosixWindowMessaging::RegisterMessage(const std::string& name) {
    WindowWireRequest request;
    request.operation = WindowOperation::RegisterMessage;
    request.text = name;
    std::optional<WindowWireReply> reply = Call(request, kReplyTimeoutMs);
    return reply && reply->ok ? static_cast<std::uint32_t>(reply->value) : 0;
}

SendOutcome PosixWindowMessaging::SendBounded(WindowId window, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam,
                                              unsigned timeoutMs) {
    WindowWireRequest request;
    request.operation = WindowOperation::Send;
    request.window = window;
    request.number = message;
    request.wParam = wParam;
    request.lParam = static_cast<std::uint64_t>(lParam);
    request.timeoutMs = timeoutMs;
    bool late = false;
    std::optional<WindowWireReply> reply = Call(request, static_cast<int>(timeoutMs), &late);
    // A missing reply caused by the deadline is a timeout; a missing reply for any other reason,
    // such as no simulator to reach, is a failure.
    if (!reply) {
        return late ? SendOutcome::TimedOut : SendOutcome::Failed;
    }
    return reply->ok ? SendOutcome::Handled : SendOutcome::Failed;
}

}  // namespace zrx
