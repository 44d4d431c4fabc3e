// Tells a module when one of the maker's boards has been plugged in or pulled out, so that it
// can close and open its controller collection again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device_change.h"

namespace zrx {

constexpr int kBoardArrived = 0x8000;
constexpr int kBoardRemoved = 0x8004;

// Called on the detector's own thread with kBoardArrived or kBoardRemoved and the user value
// given to Start; the result is ignored.
using ChangeCallback = std::function<int(int event, int userValue)>;

class CVantrelControllerChangeDetector {
  public:
    explicit CVantrelControllerChangeDetector(DeviceChangeSource& source);
    ~CVantrelControllerChangeDetector();
    CVantrelControllerChangeDetector(const CVantrelControllerChangeDetector&) = delete;
    CVantrelControllerChangeDetector& operator=(const CVantrelControllerChangeDetector&) = delete;

    // Starts the detector thread (a running detector is stopped first). A board's arrival is
    // reported once, when its special-mode interface appears; its removal once, when its
    // I/O-port interface goes. Other devices are not reported. Returns 0.
    int Start(ChangeCallback callback, int userValue);
    // Stops the thread and waits for it; at once when not running. From inside the callback
    // it stops further calls without waiting. Returns 0.
    int Stop();
    bool IsRunning();

  private:
    DeviceChangeSource& source_;
    std::mutex lock_;
    std::unique_ptr<DeviceChangeWatch> watch_;
};

}  // namespace zrx
