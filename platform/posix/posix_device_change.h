// Device-change notifications on Linux: none yet. The boards this build drives are virtual
// and hosted in the program itself; watches start, deliver nothing and stop cleanly.
#pragma once

#include "platform/device_change.h"

namespace zrx {

class PosixDeviceChanges : public DeviceChangeSource {
  public:
    std::unique_ptr<DeviceChangeWatch> Watch(Handler handler) override;
};

}  // namespace zrx
