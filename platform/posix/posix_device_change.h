// Device-change notifications on Linux: the arrivals and removals of the boards hosted by the
// board host (cockpit/zrx-sim), watched through the POSIX HID transport. With no host
// answering, a watch starts, delivers nothing and stops cleanly.
#pragma once

#include <string>

#include "platform/device_change.h"
#include "platform/posix/posix_hid.h"

namespace zrx {

class PosixDeviceChanges : public DeviceChangeSource {
  public:
    PosixDeviceChanges() = default;
    // A fixed host address instead of the environment's (tests).
    explicit PosixDeviceChanges(std::string address);

    std::unique_ptr<DeviceChangeWatch> Watch(Handler handler) override;

  private:
    PosixHid hid_;
};

}  // namespace zrx
