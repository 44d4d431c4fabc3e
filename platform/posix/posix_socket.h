// TCP connections of the local stand-in protocols on POSIX.
#pragma once

#include <memory>

#include "platform/common/wire_frame.h"

namespace zrx {

class PosixWireSocket : public WireSocket {
  public:
    explicit PosixWireSocket(int fd) : fd_(fd) {}
    ~PosixWireSocket() override;
    PosixWireSocket(const PosixWireSocket&) = delete;
    PosixWireSocket& operator=(const PosixWireSocket&) = delete;

    bool SendAll(const std::uint8_t* data, std::size_t size) override;
    long Receive(std::uint8_t* data, std::size_t size, int timeoutMs) override;
    void Shutdown() override;

  private:
    const int fd_;
};

// A connection to `address`, or null when nothing answers there within `timeoutMs`.
std::unique_ptr<WireSocket> ConnectWireSocket(const WireAddress& address, int timeoutMs = 2000);

}  // namespace zrx
