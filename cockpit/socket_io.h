// Listening sockets of the stand-in simulator and the board host (loopback only).
#pragma once

#include <cstdint>
#include <string>

namespace zrx {
namespace cockpit {

// A listening TCP socket on 127.0.0.1:`port` (0: any free port), or -1 with `error` set.
int ListenLoopback(std::uint16_t port, std::string* error);
// The port a listening socket has.
std::uint16_t LocalPort(int fd);
// Accepts one connection (close-on-exec, no Nagle delay); -1 when none is waiting.
int AcceptConnection(int listening);

}  // namespace cockpit
}  // namespace zrx
