// The HID transport on POSIX: the boards hosted by the board host (cockpit/zrx-sim) over the
// loopback wire protocol of platform/common/hid_wire.h. The host's address is read from
// ZRX_HID_ADDRESS ("127.0.0.1:PORT") at every enumeration and open; without it, or with
// nothing listening there, no interface is found. Each open interface is a connection of its
// own, so any number of programs may open the same board, and each receives every input
// report, as every open handle of a HID device does.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace zrx {

// A running watch of the host's board arrivals and removals; destroying it ends the watch.
class PosixHidWatch {
  public:
    virtual ~PosixHidWatch() = default;
};

class PosixHid : public HidTransport {
  public:
    static constexpr const char* kAddressVariable = "ZRX_HID_ADDRESS";

    PosixHid() = default;
    // A fixed address instead of the environment's (tests).
    explicit PosixHid(std::string address);

    bool Load() override;  // nothing to load: always true
    void Unload() override;
    std::vector<HidDeviceInfo> Enumerate(
        const std::function<bool(std::uint16_t vendorId, std::uint16_t productId)>& accept)
        override;
    std::unique_ptr<HidConnection> Open(const std::string& path) override;

    // Calls `handler` on a thread of the watch's own for every interface that arrives at the
    // host or leaves it from now on. Null when no host answers. Destroying the watch from
    // inside the handler stops it; from elsewhere it also waits until no call is running.
    using ChangeHandler = std::function<void(bool arrived, const std::string& path)>;
    std::unique_ptr<PosixHidWatch> WatchChanges(ChangeHandler handler);

  private:
    std::string Address() const;

    const bool fixedAddress_ = false;
    const std::string address_;
    mutable std::mutex mutex_;
    int loads_ = 0;
};

}  // namespace zrx
