// Device-change notifications of Windows: a hidden window on a thread of its own, registered
// for the arrival and removal of HID device interfaces.
#pragma once

#include "platform/device_change.h"

namespace zrx {

class Win32DeviceChanges : public DeviceChangeSource {
  public:
    static constexpr wchar_t kWindowClass[] = L"VantrelControllerChangeDetector";

    // The thread registers the window class (once per process), creates the hidden window
    // titled "Vantrel Controller Change Detector (<thread id>)" (message-only where no
    // top-level window can be made) and registers it for the HID class (the class id comes
    // from hid.dll). Without hid.dll or the registration the watch runs
    // and reports nothing. Ending the watch closes the window and waits for the thread.
    std::unique_ptr<DeviceChangeWatch> Watch(Handler handler) override;
};

}  // namespace zrx
