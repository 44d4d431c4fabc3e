// HID transport over hid.dll, setupapi.dll and cfgmgr32.dll, loaded at run time, with
// overlapped reads and writes on the interfaces' device paths.
#pragma once

#include <memory>
#include <mutex>

#include "platform/hid.h"

namespace zrx {

class Win32Hid : public HidTransport {
  public:
    Win32Hid();
    ~Win32Hid() override;
    Win32Hid(const Win32Hid&) = delete;
    Win32Hid& operator=(const Win32Hid&) = delete;

    // Loads the three libraries and takes the 14 functions; any one missing releases all.
    bool Load() override;
    void Unload() override;
    std::vector<HidDeviceInfo> Enumerate(
        const std::function<bool(std::uint16_t, std::uint16_t)>& accept) override;
    std::unique_ptr<HidConnection> Open(const std::string& path) override;

  private:
    struct Api;
    std::mutex mutex_;
    std::unique_ptr<Api> api_;
    int loads_ = 0;
};

}  // namespace zrx
