#include "boards/change_detector.h"

#include "boards/enumeration.h"

namespace zrx {

CVantrelControllerChangeDetector::CVantrelControllerChangeDetector(DeviceChangeSource& source)
    : source_(source) {}

CVantrelControllerChangeDetector::~CVantrelControllerChangeDetector() {
    Stop();
}

int CVantrelControllerChangeDetector::Start(ChangeCallback callback, int userValue) {
    Stop();
    auto handler = [callback = std::move(callback), userValue](DeviceChange change,
                                                               const std::string& path) {
        // Both interfaces exist once the special-mode one arrives; a board is unusable once
        // its I/O-port interface is gone.
        int event = 0;
        if (change == DeviceChange::Arrival &&
            DevicePathNamesBoardInterface(path, kSpecialModeInterface)) {
            event = kBoardArrived;
        } else if (change == DeviceChange::RemoveComplete &&
                   DevicePathNamesBoardInterface(path, kIoPortInterface)) {
            event = kBoardRemoved;
        }
        if (event == 0 || !callback) {
            return;
        }
        try {
            callback(event, userValue);
        } catch (...) {
            // Module code must not end the detector thread.
        }
    };
    std::unique_ptr<DeviceChangeWatch> watch = source_.Watch(std::move(handler));
    {
        std::lock_guard<std::mutex> lock(lock_);
        watch.swap(watch_);
    }
    watch.reset();  // one started by another thread meanwhile
    return 0;
}

int CVantrelControllerChangeDetector::Stop() {
    std::unique_ptr<DeviceChangeWatch> watch;
    {
        std::lock_guard<std::mutex> lock(lock_);
        watch.swap(watch_);
    }
    watch.reset();  // waits for the thread, outside the lock a callback may need
    return 0;
}

bool CVantrelControllerChangeDetector::IsRunning() {
    std::lock_guard<std::mutex> lock(lock_);
    return watch_ != nullptr;
}

}  // namespace zrx
