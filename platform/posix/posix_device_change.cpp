#include "platform/posix/posix_device_change.h"

namespace zrx {

namespace {

// Nothing to listen to, so no thread to run.
class SilentWatch : public DeviceChangeWatch {};

}  // namespace

std::unique_ptr<DeviceChangeWatch> PosixDeviceChanges::Watch(Handler /*handler*/) {
    return std::make_unique<SilentWatch>();
}

}  // namespace zrx
