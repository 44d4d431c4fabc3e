/*
 * Starts the peer program that sits in the same folder as the running test program and talks to it
 * in newline-terminated lines over one socket pair, which serves as both its standard input and
 * its output. The constructor spawns the peer and reads one answer, and it kills the peer unless
 * that answer is "ready". Send writes a whole line; Answer returns the next buffered line or waits
 * up to 30 s for more bytes. The destructor shuts the write direction so the peer sees end of
 * input, polls for its exit for about five seconds, then kills and reaps it.
 */
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "tests/platform/peer_process.h"

// Declared here so posix_spawn hands the test's own environment to the peer.
extern char** environ;

namespace zrx {

namespace {

// Resolves the running executable through /proc/self/exe and swaps its last path component for
// program: "/build/tests/unit" and "named_objects_peer" give "/build/tests/named_objects_peer". It
// returns an empty string when the link cannot be read.
std::string PeerPath(const std::string& program) {
    char self[PATH_MAX];
    // One byte is kept back from the buffer. readlink does not terminate the string, so the
    // returned length is used instead.
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + program;
}

}  // namespace

// pid stays -1 when the socket pair or the spawn failed, so Started, Kill and WaitForExit do
// nothing. reaped keeps the pid from being waited on twice.
struct PeerProcess::Impl {
    pid_t pid = -1;
    int fd = -1;  // our end of the socket pair that is the peer's input and output
    // Bytes received but not yet returned as a line. An answer may arrive split over several recv
    // calls, or two answers may arrive in one.
    std::string buffered;
    bool reaped = false;
    int exitCode = -1;
};

PeerProcess::PeerProcess(const std::string& program) : impl_(std::make_unique<Impl>()) {
    int pair[2];
    // SOCK_CLOEXEC keeps both ends out of other children. The dup2 actions give the peer
    // descriptors 0 and 1 without that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    std::string path = PeerPath(program);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    ::posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // Afterwards the parent closes its copy of the peer's end, so once the peer exits, recv on fd
    // returns 0 instead of waiting out the timeout.
    int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        return;
    }
    impl_->pid = pid;
    impl_->fd = pair[0];
    // A peer that answers anything else, or nothing within 30 s, is killed and reaped, so Started
    // then reports false.
    if (Answer() != "ready") {
        Kill();
    }
}

// Closing only the write direction lets the peer finish on end of input. The loop then polls up to
// 500 times at 10 ms, about 5 s, before Kill forces the end.
PeerProcess::~PeerProcess() {
    if (impl_->fd >= 0) {
        ::shutdown(impl_->fd, SHUT_WR);  // end of input: the peer ends
    }
    // A peer stuck in a wait is not left behind.
    for (int i = 0; i < 500 && Started(); ++i) {
        int status = 0;
        if (::waitpid(impl_->pid, &status, WNOHANG) == impl_->pid) {
            impl_->reaped = true;
            break;
        }
        ::usleep(10000);
    }
    Kill();
    if (impl_->fd >= 0) {
        ::close(impl_->fd);
    }
}

bool PeerProcess::Started() const {
    return impl_->pid > 0 && !impl_->reaped;
}

void PeerProcess::Send(const std::string& command) {
    if (impl_->fd < 0) {
        return;
    }
    std::string line = command + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL makes a send to a peer that has gone fail with an error instead of raising
        // SIGPIPE in the test process. After a partial send, the loop sends the remainder.
        ssize_t n = ::send(impl_->fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::string PeerProcess::Answer() {
    // A complete line already buffered is returned without touching the socket.
    while (impl_->fd >= 0) {
        std::size_t end = impl_->buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = impl_->buffered.substr(0, end);
            impl_->buffered.erase(0, end + 1);
            return line;
        }
        pollfd p{impl_->fd, POLLIN, 0};
        // A timeout or a poll error gives "". Any partial line stays buffered for a later call.
        if (::poll(&p, 1, 30000) <= 0) {
            return {};
        }
        char chunk[256];
        ssize_t n = ::recv(impl_->fd, chunk, sizeof(chunk), 0);
        // 0 means end of stream: the peer closed its end or exited.
        if (n <= 0) {
            return {};
        }
        impl_->buffered.append(chunk, static_cast<std::size_t>(n));
    }
    return {};
}

std::string PeerProcess::Ask(const std::string& command) {
    Send(command);
    return Answer();
}

void PeerProcess::Kill() {
    if (Started()) {
        ::kill(impl_->pid, SIGKILL);
    }
    WaitForExit();
}

int PeerProcess::WaitForExit() {
    if (impl_->pid > 0 && !impl_->reaped) {
        int status = 0;
        // Blocks until the peer ends and retries only when a signal interrupts the wait. A peer
        // ended by a signal, such as the SIGKILL from Kill, records -1.
        while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        impl_->reaped = true;
        impl_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return impl_->exitCode;
}

}  // namespace zrx
