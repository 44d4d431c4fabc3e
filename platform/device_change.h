// Notifications that a device interface of the HID class has arrived or been removed.
// Windows: a hidden window on a thread of its own registered for device-interface
// notifications. Stand-in: the virtual boards' plug and unplug.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zrx {

// The system's codes for the two events.
enum class DeviceChange : std::uint32_t {
    Arrival = 0x8000,         // a device interface was added
    RemoveComplete = 0x8004,  // a device interface is gone
};

// A running watch. Destroying it ends the watch: no notification is delivered once the
// destructor has returned. Destroying it on its own thread (from inside the handler) stops
// deliveries and lets the thread end by itself.
class DeviceChangeWatch {
  public:
    virtual ~DeviceChangeWatch() = default;
};

class DeviceChangeSource {
  public:
    // Called on the watch's own thread with the event and the device interface path (UTF-8).
    using Handler = std::function<void(DeviceChange change, const std::string& path)>;

    virtual ~DeviceChangeSource() = default;

    // Starts a thread that delivers every HID device-interface arrival and removal to
    // `handler`. Returns once the thread is listening; null when no thread can be started.
    virtual std::unique_ptr<DeviceChangeWatch> Watch(Handler handler) = 0;
};

}  // namespace zrx
