/*
 * Runs a loopback server with one acceptor thread and, for each client, a session thread that
 * decodes wire frames plus a pump thread that forwards input reports once an interface is open. A
 * self-pipe wakes the acceptor for shutdown, and Stop then shuts each session's socket and joins
 * its thread. mutex_ guards the session list and every session's watching flag, so arrival and
 * removal notices from the VirtualHid reach only the sessions that watch. Each session serialises
 * its sends with sendMutex, because its session thread, its pump and the change listener all write
 * to the same socket.
 */
#include "cockpit/board_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

#include "cockpit/socket_io.h"
#include "platform/common/hid_wire.h"
#include "platform/posix/posix_socket.h"

namespace zrx {
namespace cockpit {

struct BoardHost::Session {
    explicit Session(int fd) : socket(fd) {}

    bool Send(const WireBytes& frame) {
        std::lock_guard<std::mutex> lock(sendMutex);
        return socket.SendAll(frame.data(), frame.size());
    }

    PosixWireSocket socket;
    std::mutex sendMutex;
    std::thread thread;
    std::thread pump;
    std::unique_ptr<HidConnection> connection;  // the session thread's; the pump reads it
    // Set by the session thread as its last step; the acceptor checks it to reap finished
    // sessions.
    std::atomic<bool> done{false};
    bool watching = false;  // guarded by the host's mutex
};

BoardHost::BoardHost(VirtualHid& hid) : hid_(hid) {}

BoardHost::~BoardHost() {
    Stop();
}

bool BoardHost::Start(std::uint16_t port, std::string* error) {
    // A second Start while already listening is refused and leaves the running server as it is.
    if (listening_ >= 0) {
        *error = "already listening";
        return false;
    }
    listening_ = ListenLoopback(port, error);
    if (listening_ < 0) {
        return false;
    }
    // The pipe is the acceptor's stop signal: poll watches its read end next to the listening
    // socket.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        ::close(listening_);
        listening_ = -1;
        return false;
    }
    // With port 0 the system picks the port, so the actual port is read back from the socket.
    port_ = LocalPort(listening_);
    hid_.Load();
    hid_.SetChangeListener(
        [this](const std::string& path, bool arrived) { OnChange(path, arrived); });
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void BoardHost::Stop() {
    if (listening_ < 0) {
        return;
    }
    // The listener is removed first, so no change notice is sent while the sessions are being
    // taken down.
    hid_.SetChangeListener(nullptr);
    char wake = 1;
    // One byte on the pipe makes the acceptor's poll report the read end, and the loop returns.
    ssize_t written = ::write(wake_[1], &wake, 1);
    (void)written;
    acceptor_.join();
    // Sessions are swapped out under the lock and joined outside it, because a session thread
    // takes mutex_ on its way out and would otherwise block the join.
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessions.swap(sessions_);
    }
    for (auto& session : sessions) {
        // Shutting the socket down ends the session's blocking receive, so its thread can finish
        // and be joined.
        session->socket.Shutdown();
        session->thread.join();
    }
    ::close(listening_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listening_ = -1;
    hid_.Unload();
}

void BoardHost::AcceptLoop() {
    for (;;) {
        pollfd entries[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply tried again.
        if (::poll(entries, 2, -1) < 0) {
            continue;
        }
        // The wake pipe comes first: any event on it ends the loop, even with a connection
        // waiting.
        if (entries[1].revents != 0) {
            return;
        }
        if ((entries[0].revents & POLLIN) == 0) {
            continue;
        }
        int fd = AcceptConnection(listening_);
        if (fd < 0) {
            continue;
        }
        auto session = std::make_shared<Session>(fd);
        // Finished sessions are reaped only when a new client arrives, and their threads are
        // joined after the lock is released.
        std::vector<std::shared_ptr<Session>> finished;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = sessions_.begin(); it != sessions_.end();) {
                if ((*it)->done) {
                    finished.push_back(*it);
                    it = sessions_.erase(it);
                } else {
                    ++it;
                }
            }
            sessions_.push_back(session);
            // The thread holds a raw pointer; the shared_ptr in sessions_ keeps the session alive
            // until it is reaped or joined by Stop.
            Session* raw = session.get();
            // The thread is started while the lock is held, so Stop never swaps out a session
            // whose thread is not yet set.
            session->thread = std::thread([this, raw] { Serve(*raw); });
        }
        for (auto& old : finished) {
            old->thread.join();
        }
    }
}

void BoardHost::Pump(Session& session) {
    unsigned char report[64];
    for (;;) {
        // Blocks without a timeout; Cancel from Serve ends the read with Cancelled.
        HidIoResult result = session.connection->ReadReport(report, sizeof report, -1);
        switch (result.status) {
            case HidIoStatus::Ok:
                // Each report goes out as a kHidInput blob holding exactly the bytes read; a
                // failed send ends the pump.
                if (!session.Send(EncodeHidBlob(
                        kHidInput, std::string(reinterpret_cast<char*>(report), result.bytes)))) {
                    return;
                }
                break;
            case HidIoStatus::Failed:
                if (!session.Send(MakeWireFrame(kHidReadFailed, {}))) {
                    return;
                }
                break;
            // Gone is told to the client once, and the pump then stops whatever that send returns.
            case HidIoStatus::Gone:
                session.Send(MakeWireFrame(kHidGone, {}));
                return;
            case HidIoStatus::TimedOut:
                break;
            case HidIoStatus::Cancelled:
                return;
        }
    }
}

void BoardHost::Serve(Session& session) {
    WireFrameReader reader;
    bool open = true;
    while (open) {
        WireFrame frame;
        // Frames already buffered are taken before more bytes are received, so several frames that
        // arrive in one read are all handled.
        WireFrameReader::Result next = reader.Next(&frame);
        if (next == WireFrameReader::Result::Malformed) {
            break;
        }
        if (next == WireFrameReader::Result::NeedMore) {
            std::uint8_t buffer[4096];
            long received = session.socket.Receive(buffer, sizeof buffer, -1);
            if (received < 0) {
                break;
            }
            reader.Append(buffer, static_cast<std::size_t>(received));
            continue;
        }
        switch (frame.type) {
            case kHidEnumerate:
                open = session.Send(EncodeHidDeviceList(
                    hid_.Enumerate([](std::uint16_t, std::uint16_t) { return true; })));
                break;
            case kHidOpen: {
                std::string path;
                bool opened = false;
                // One connection per session: a second kHidOpen or a path that does not decode is
                // answered with 0 and leaves any existing connection alone.
                if (!session.connection && DecodeHidBlob(frame.payload, &path)) {
                    session.connection = hid_.Open(path);
                    opened = session.connection != nullptr;
                }
                WireWriter answer;
                answer.U32(opened ? 1 : 0);
                open = session.Send(MakeWireFrame(kHidOpened, answer.Bytes()));
                if (opened) {
                    // The pump starts only after the answer is sent, so the client sees kHidOpened
                    // before any input frame.
                    session.pump = std::thread([this, &session] { Pump(session); });
                }
                break;
            }
            case kHidWrite: {
                HidWriteRequest request;
                if (!DecodeHidWrite(frame.payload, &request)) {
                    open = false;
                    break;
                }
                HidWriteAnswer answer;
                answer.sequence = request.sequence;
                // Without an open connection the write is answered as Failed with zero bytes,
                // still carrying the client's sequence number.
                answer.result = {HidIoStatus::Failed, 0};
                if (session.connection) {
                    answer.result = session.connection->WriteReport(
                        reinterpret_cast<const unsigned char*>(request.report.data()),
                        request.report.size(), request.timeoutMs);
                }
                open = session.Send(EncodeHidWritten(answer));
                break;
            }
            case kHidWatch: {
                std::lock_guard<std::mutex> lock(mutex_);
                session.watching = true;
                // The watch request is acknowledged by sending back a frame of the same type.
                open = session.Send(MakeWireFrame(kHidWatch, {}));
                break;
            }
            default:
                open = false;  // not this protocol
                break;
        }
    }
    {
        // Watching is cleared first, so OnChange stops sending to this session while it shuts
        // down.
        std::lock_guard<std::mutex> lock(mutex_);
        session.watching = false;
    }
    if (session.connection) {
        // Cancel releases the pump from its unbounded read, so it can be joined before the
        // connection is destroyed.
        session.connection->Cancel();
        if (session.pump.joinable()) {
            session.pump.join();
        }
        session.connection.reset();
    }
    session.socket.Shutdown();
    // done is set last, so the acceptor reaps the session only after its pump and socket are
    // finished.
    session.done = true;
}

void BoardHost::OnChange(const std::string& path, bool arrived) {
    // The frame is encoded once outside the lock and sent to each watching session; a failed send
    // is ignored here and left to that session's own thread.
    WireBytes frame = EncodeHidChange(arrived, path);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& session : sessions_) {
        if (session->watching) {
            session->Send(frame);
        }
    }
}

}  // namespace cockpit
}  // namespace zrx
