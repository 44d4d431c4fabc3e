/*
 * Turns the POSIX HID transport's change watch into DeviceChangeSource notifications: each arrival
 * or removal the host reports reaches the handler as Arrival or RemoveComplete with the interface
 * path.
 */
#include "platform/posix/posix_device_change.h"

#include <utility>

namespace zrx {

namespace {

// Keeps the transport's watch alive while the caller holds this object; destroying it stops the
// watch.
class HostWatch : public DeviceChangeWatch {
  public:
    explicit HostWatch(std::unique_ptr<PosixHidWatch> watch) : watch_(std::move(watch)) {}

  private:
    std::unique_ptr<PosixHidWatch> watch_;  // null: no host, nothing to listen to
};

}  // namespace

PosixDeviceChanges::PosixDeviceChanges(std::string address) : hid_(std::move(address)) {}

std::unique_ptr<DeviceChangeWatch> PosixDeviceChanges::Watch(Handler handler) {
    auto watch =
        hid_.WatchChanges([handler = std::move(handler)](bool arrived, const std::string& path) {
            handler(arrived ? DeviceChange::Arrival : DeviceChange::RemoveComplete, path);
        });
    return std::make_unique<HostWatch>(std::move(watch));
}

}  // namespace zrx
