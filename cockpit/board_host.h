// The board host: serves the virtual boards of a VirtualHid to other processes over the
// loopback protocol of platform/common/hid_wire.h, where the POSIX HID adapter reaches them.
// Every open from a client is an open handle of its own on the board, so input reports reach
// every program that has the interface open and writes from any of them reach the board.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "virtual/virtual_hid.h"

namespace zrx {
namespace cockpit {

class BoardHost {
  public:
    explicit BoardHost(VirtualHid& hid);
    ~BoardHost();
    BoardHost(const BoardHost&) = delete;
    BoardHost& operator=(const BoardHost&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port). False with `error` set when it cannot.
    bool Start(std::uint16_t port, std::string* error);
    // Closes every connection and stops listening; the boards stay as they are.
    void Stop();

    std::uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    struct Session;

    void AcceptLoop();
    void Serve(Session& session);
    void Pump(Session& session);
    void OnChange(const std::string& path, bool arrived);

    VirtualHid& hid_;
    int listening_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Session>> sessions_;
};

}  // namespace cockpit
}  // namespace zrx
