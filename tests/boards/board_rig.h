// A virtual board opened through the device layer with a controller on it, and helpers to
// wait for what other threads do.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards/device_layer.h"
#include "boards/vantrel_controller.h"
#include "virtual/manual_clock.h"
#include "virtual/memory_named_objects.h"
#include "virtual/memory_shell.h"
#include "virtual/virtual_hid.h"

namespace zrx {
namespace testing_support {

// Polls until `done` holds or five seconds pass (a guard against hanging, not a timing check).
inline bool Eventually(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `call` and waits for it to return, as Eventually does. A call still waiting then fails
// the run at once: its thread cannot be taken back, and the test must not hang.
inline void ReturnsPromptly(const std::function<void()>& call, const char* what) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([call, done] {
        call();
        *done = true;
    });
    if (!Eventually([&] { return done->load(); })) {
        std::fprintf(stderr, "%s still waits after five seconds\n", what);
        std::abort();
    }
    worker.join();
}

struct BoardRig {
    explicit BoardRig(const VirtualBoardConfig& config = {}) {
        board = hid.AddBoard(config);
        handle = layer.OpenAll();
        controller = std::make_unique<CVantrelController>(layer, handle, named, clock, shell);
    }
    ~BoardRig() {
        controller.reset();
        layer.CloseAll();
    }

    VirtualHid hid;
    MemoryKernel kernel;
    MemoryNamedObjects named{kernel};
    ManualClock clock;
    MemoryShell shell;
    DeviceLayer layer{hid};
    std::shared_ptr<VirtualBoard> board;
    DeviceHandle handle = DeviceHandle::None;
    std::unique_ptr<CVantrelController> controller;
};

struct SwitchCall {
    int number;
    int state;
    bool operator==(const SwitchCall& other) const {
        return number == other.number && state == other.state;
    }
};

// Records switch callbacks; `answer` decides each result (1 by default).
class SwitchRecorder {
  public:
    std::function<int(int number, int state)> answer = [](int, int) { return 1; };

    SwitchCallback Callback() {
        return [this](const char* serial, int number, int state, int userValue) {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back({number, state});
            serials_.push_back(serial);
            userValues_.push_back(userValue);
            changed_.notify_all();
            return answer(number, state);
        };
    }
    bool WaitForCalls(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return calls_.size() >= count; });
    }
    std::vector<SwitchCall> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> Serials() {
        std::lock_guard<std::mutex> lock(mutex_);
        return serials_;
    }
    std::vector<int> UserValues() {
        std::lock_guard<std::mutex> lock(mutex_);
        return userValues_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        serials_.clear();
        userValues_.clear();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SwitchCall> calls_;
    std::vector<std::string> serials_;
    std::vector<int> userValues_;
};

}  // namespace testing_support
}  // namespace zrx
