/*
 * Implements the blocking TCP transport behind WireSocket on POSIX. ConnectWireSocket makes a
 * non-blocking IPv4 connect bounded by a poll timeout, then switches the socket to blocking with
 * Nagle's delay off and hands the descriptor to a PosixWireSocket, which closes it when destroyed.
 * SendAll loops until every byte is written, and Receive waits with poll and then reads without
 * blocking, so a timeout shows as 0 and a closed or failed connection as -1.
 */
#include "platform/posix/posix_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zrx {

PosixWireSocket::~PosixWireSocket() {
    ::close(fd_);
}

bool PosixWireSocket::SendAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL stops a send on a connection the peer has closed from raising SIGPIPE; the
        // send fails instead and SendAll answers false.
        ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long PosixWireSocket::Receive(std::uint8_t* data, std::size_t size, int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    ssize_t received;
    do {
        received = ::recv(fd_, data, size, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    // Poll can report readiness that the read then finds nothing for; that counts as a timeout,
    // not an error.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
    }
    // Zero from recv means the peer closed, and it is reported as -1 so that 0 only ever means
    // nothing yet.
    return received > 0 ? static_cast<long>(received) : -1;
}

void PosixWireSocket::Shutdown() {
    ::shutdown(fd_, SHUT_RDWR);
}

std::unique_ptr<WireSocket> ConnectWireSocket(const WireAddress& address, int timeoutMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(address.port);
    peer.sin_addr.s_addr = htonl(address.ipv4);
    int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    // EINPROGRESS means the connect goes on in the background: poll for writability up to
    // timeoutMs, then SO_ERROR tells whether it succeeded.
    if (connected != 0 && errno == EINPROGRESS) {
        pollfd entry{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&entry, 1, timeoutMs) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            connected = 0;
        }
    }
    if (connected != 0) {
        ::close(fd);
        return nullptr;
    }
    // Blocking from here on; the waits are poll's. Small frames go out at once.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<PosixWireSocket>(fd);
}

}  // namespace zrx
