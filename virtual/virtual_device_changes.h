// Device-change notifications of the virtual boards: every interface a test plugs in or pulls
// out (VirtualHid) is reported, with its device path, on each watch's own thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/device_change.h"
#include "virtual/virtual_hid.h"

namespace zrx {

class VirtualDeviceChanges : public DeviceChangeSource {
  public:
    // Takes over the HID stand-in's change listener until destroyed; outlives its watches.
    explicit VirtualDeviceChanges(VirtualHid& hid);
    ~VirtualDeviceChanges() override;
    VirtualDeviceChanges(const VirtualDeviceChanges&) = delete;
    VirtualDeviceChanges& operator=(const VirtualDeviceChanges&) = delete;

    std::unique_ptr<DeviceChangeWatch> Watch(Handler handler) override;

    // Watches whose thread still runs.
    int RunningWatches() const;
    // True when every watch has handed every change made so far to its handler.
    bool Idle() const;

    struct Channel;

  private:
    void Deliver(const std::string& path, bool arrived);

    VirtualHid& hid_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<Channel>> channels_;
};

}  // namespace zrx
