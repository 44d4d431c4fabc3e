#include "platform/posix/posix_fsuipc.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/common/fsuipc_wire.h"
#include "platform/posix/posix_socket.h"

namespace zrx {

// State shared by the areas made after one successful FindPeer; their shared pointers keep it
// alive after a later search replaces it.
struct PosixFsuipc::Connection {
    std::unique_ptr<WireSocket> socket;
    WireFrameReader reader;
    std::uint32_t sequence = 0;
    // Set on a send or receive failure or a malformed frame, and never cleared.
    bool lost = false;

    bool Send(const WireBytes& frame) {
        if (lost || !socket->SendAll(frame.data(), frame.size())) {
            lost = true;
        }
        return !lost;
    }

    // The next frame of `type` within `timeoutMs`; false on time-out or a lost connection.
    bool Await(std::uint32_t type, int timeoutMs, WireFrame* frame) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            WireFrameReader::Result next;
            // Buffered frames of other types are consumed and dropped while looking for the wanted
            // one.
            while ((next = reader.Next(frame)) == WireFrameReader::Result::Frame) {
                if (frame->type == type) {
                    return true;
                }
            }
            if (next == WireFrameReader::Result::Malformed) {
                lost = true;
                return false;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0 || lost) {
                return false;
            }
            std::uint8_t buffer[16384];
            // Waits at most the time left; the deadline is rechecked after each chunk, so unwanted
            // frames cannot stretch the wait.
            long received = socket->Receive(buffer, sizeof buffer, static_cast<int>(left));
            if (received < 0) {
                lost = true;
                return false;
            }
            reader.Append(buffer, static_cast<std::size_t>(received));
        }
    }
};

namespace {

class PosixArea : public FsuipcArea {
  public:
    PosixArea(std::shared_ptr<PosixFsuipc::Connection> connection, std::string name)
        : connection_(std::move(connection)),
          name_(std::move(name)),
          bytes_(fsuipc::kAreaSize, 0) {}

    std::uint8_t* Bytes() override { return bytes_.data(); }

    FsuipcExchange Exchange(unsigned timeoutMs) override {
        PosixFsuipc::Connection& c = *connection_;
        FsuipcWireExchange request;
        // Numbers come from the shared connection, so two areas on one connection never send the
        // same number at once.
        request.sequence = ++c.sequence;
        request.name = name_;
        request.area.assign(bytes_.begin(), bytes_.end());
        if (!c.Send(EncodeFsuipcExchange(request))) {
            return {FsuipcExchangeStatus::PeerGone, 0};
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            WireFrame frame;
            // The one deadline covers the whole exchange, including answers skipped for a wrong
            // sequence.
            if (left <= 0 || !c.Await(kFsuipcWireAnswer, static_cast<int>(left), &frame)) {
                return {c.lost ? FsuipcExchangeStatus::PeerGone : FsuipcExchangeStatus::TimedOut,
                        0};
            }
            FsuipcWireAnswer answer;
            // An undecodable answer marks the connection lost, so later exchanges on it fail their
            // send and report PeerGone.
            if (!DecodeFsuipcAnswer(frame.payload, &answer)) {
                c.lost = true;
                return {FsuipcExchangeStatus::Failed, 0};
            }
            if (answer.sequence != request.sequence) {
                continue;  // the late answer of an exchange that timed out
            }
            if (answer.status == kFsuipcWireWindowGone) {
                return {FsuipcExchangeStatus::PeerGone, 0};
            }
            if (answer.status != kFsuipcWireAnswered) {
                return {FsuipcExchangeStatus::Failed, 0};
            }
            // Copies the smaller size: a short answer leaves the rest of the area as it was, a
            // long one is cut to the area's size.
            std::memcpy(bytes_.data(), answer.area.data(),
                        answer.area.size() < bytes_.size() ? answer.area.size() : bytes_.size());
            return {FsuipcExchangeStatus::Answered, answer.answer};
        }
    }

  private:
    std::shared_ptr<PosixFsuipc::Connection> connection_;
    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

PosixFsuipc::PosixFsuipc() = default;
PosixFsuipc::~PosixFsuipc() = default;

FsuipcPeer PosixFsuipc::FindPeer() {
    // Dropped first, so a failed search leaves no connection and CreateArea fails until a search
    // succeeds.
    connection_.reset();
    const char* value = std::getenv(kAddressVariable);
    WireAddress where;
    if (value == nullptr || !ParseWireAddress(value, &where)) {
        return FsuipcPeer::None;
    }
    auto connection = std::make_shared<Connection>();
    connection->socket = ConnectWireSocket(where);
    if (!connection->socket || !connection->Send(EncodeFsuipcFind())) {
        return FsuipcPeer::None;
    }
    WireFrame frame;
    std::uint32_t peer = kFsuipcWireNoPeer;
    // The peer's answer must come within the same time-out areas use for exchanges.
    if (!connection->Await(kFsuipcWirePeer, static_cast<int>(fsuipc::kExchangeTimeoutMs), &frame) ||
        !DecodeFsuipcPeer(frame.payload, &peer)) {
        return FsuipcPeer::None;
    }
    // Any other peer value, such as no peer, drops the fresh connection when it goes out of scope.
    if (peer == kFsuipcWireFsuipc || peer == kFsuipcWireWideClient) {
        connection_ = std::move(connection);
        return peer == kFsuipcWireFsuipc ? FsuipcPeer::Fsuipc : FsuipcPeer::WideClient;
    }
    return FsuipcPeer::None;
}

bool PosixFsuipc::RegisterMessage() {
    // There are no window messages to register; the connection stands for it.
    return connection_ != nullptr;
}

FsuipcAreaStatus PosixFsuipc::CreateArea(const std::string& name,
                                         std::unique_ptr<FsuipcArea>* area) {
    if (!connection_) {
        return FsuipcAreaStatus::AtomFailed;
    }
    *area = std::make_unique<PosixArea>(connection_, name);
    return FsuipcAreaStatus::Ok;
}

}  // namespace zrx
