/*
 * Spreads each interface arrival or removal that VirtualHid reports to every live watch, and each
 * watch runs its handler on its own thread. Deliver queues the change in each channel, taking the
 * source's lock and then the channel's lock; Run takes one change at a time and calls the handler
 * with the channel unlocked. The source holds channels only by weak pointer, so a channel drops
 * out at the next delivery once both its watch and its thread have let go of it. Every method that
 * takes both locks takes the source's mutex first.
 */
#include "virtual/virtual_device_changes.h"

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

namespace zrx {

// What one watch's thread shares with the source and with the watch object; the thread holds
// it too, so a watch ended from its own thread leaves nothing dangling.
struct VirtualDeviceChanges::Channel {
    DeviceChangeSource::Handler handler;
    std::mutex mutex;
    std::condition_variable changed;
    // Changes queued by Deliver in arrival order; Run takes them from the front.
    std::deque<std::pair<DeviceChange, std::string>> pending;
    // Set by the watch's destructor. After that, Deliver queues nothing more and Run exits without
    // handling what is left.
    bool stop = false;
    // Cleared only as Run returns; RunningWatches counts it.
    bool running = true;
    // True while the handler runs outside the lock, so Idle still counts a change that has left
    // the queue but has not been handled yet.
    bool handling = false;
};

namespace {

void Run(std::shared_ptr<VirtualDeviceChanges::Channel> channel) {
    std::unique_lock<std::mutex> lock(channel->mutex);
    for (;;) {
        channel->changed.wait(lock, [&] { return channel->stop || !channel->pending.empty(); });
        // Stop is checked before the queue, so any changes still pending are dropped.
        if (channel->stop) {
            break;
        }
        auto change = std::move(channel->pending.front());
        channel->pending.pop_front();
        channel->handling = true;
        // Unlocked so the handler can destroy its own watch, whose destructor locks this mutex,
        // without deadlocking.
        lock.unlock();
        channel->handler(change.first, change.second);
        lock.lock();
        channel->handling = false;
    }
    channel->running = false;
}

class VirtualWatch : public DeviceChangeWatch {
  public:
    VirtualWatch(std::shared_ptr<VirtualDeviceChanges::Channel> channel, std::thread thread)
        : channel_(std::move(channel)), thread_(std::move(thread)) {}
    ~VirtualWatch() override {
        {
            std::lock_guard<std::mutex> lock(channel_->mutex);
            channel_->stop = true;
            channel_->changed.notify_all();
        }
        // Joining from the watch's own thread would wait on itself. Run sees stop once the handler
        // returns, and its own shared pointer keeps the channel alive until then.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // ended from the handler: the thread finishes by itself
        } else {
            thread_.join();
        }
    }

  private:
    std::shared_ptr<VirtualDeviceChanges::Channel> channel_;
    std::thread thread_;
};

}  // namespace

// Sends every plug and pull to Deliver until the destructor clears the listener.
VirtualDeviceChanges::VirtualDeviceChanges(VirtualHid& hid) : hid_(hid) {
    hid_.SetChangeListener(
        [this](const std::string& path, bool arrived) { Deliver(path, arrived); });
}

VirtualDeviceChanges::~VirtualDeviceChanges() {
    hid_.SetChangeListener(nullptr);
}

std::unique_ptr<DeviceChangeWatch> VirtualDeviceChanges::Watch(Handler handler) {
    auto channel = std::make_shared<Channel>();
    channel->handler = std::move(handler);
    std::thread thread;
    try {
        // If the thread cannot start, no channel is registered and the caller gets null.
        thread = std::thread(Run, channel);
    } catch (const std::system_error&) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels_.push_back(channel);
    }
    return std::make_unique<VirtualWatch>(channel, std::move(thread));
}

void VirtualDeviceChanges::Deliver(const std::string& path, bool arrived) {
    const DeviceChange change = arrived ? DeviceChange::Arrival : DeviceChange::RemoveComplete;
    std::lock_guard<std::mutex> lock(mutex_);
    // Expired channels are pruned while delivering.
    for (auto it = channels_.begin(); it != channels_.end();) {
        std::shared_ptr<Channel> channel = it->lock();
        if (!channel) {
            it = channels_.erase(it);
            continue;
        }
        std::lock_guard<std::mutex> channelLock(channel->mutex);
        if (!channel->stop) {
            channel->pending.emplace_back(change, path);
            channel->changed.notify_all();
        }
        ++it;
    }
}

int VirtualDeviceChanges::RunningWatches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int running = 0;
    for (const auto& weak : channels_) {
        if (std::shared_ptr<Channel> channel = weak.lock()) {
            std::lock_guard<std::mutex> channelLock(channel->mutex);
            running += channel->running ? 1 : 0;
        }
    }
    return running;
}

bool VirtualDeviceChanges::Idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& weak : channels_) {
        if (std::shared_ptr<Channel> channel = weak.lock()) {
            std::lock_guard<std::mutex> channelLock(channel->mutex);
            // A stopped watch or a finished thread counts as idle even with changes queued, since
            // those changes will never be handled.
            if (channel->running && !channel->stop &&
                (channel->handling || !channel->pending.empty())) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace zrx
