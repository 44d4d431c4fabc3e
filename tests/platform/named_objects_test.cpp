// The named objects of this platform between two real processes, and between threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/native.h"
#include "tests/platform/peer_process.h"
#include "virtual/memory_named_objects.h"

namespace zrx {
namespace {

// Names of this run only, shaped like the boards' object names.
std::string Unique(const std::string& what) {
    // The atomic serial keeps two calls in the same clock tick apart, even from different threads.
    // The steady clock count keeps one run's names apart from an earlier run's leftovers.
    static std::atomic<int> serial{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "3EB-" + std::to_string(now) + "-" + std::to_string(++serial) + ":" + what;
}

TEST(NamedObjectsTest, AMutexHeldByOneProcessExistsInTheOtherUntilItsHolderLetsGo) {
    NativeNamedObjects objects;
    PeerProcess peer;
    ASSERT_TRUE(peer.Started());
    const std::string claim = Unique("Locked");

    EXPECT_FALSE(objects.MutexExists(claim));
    // The peer creates the mutex owned and keeps its handle until it gets "drop".
    EXPECT_EQ(peer.Ask("mutex|" + claim + "|1"), "created");
    EXPECT_TRUE(objects.MutexExists(claim));
    CreateResult result = CreateResult::Failed;
    // Asking for an owned mutex that another process holds still returns a handle, and reports
    // AlreadyExisted rather than failing.
    auto mine = objects.OpenOrCreateMutex(claim, true, &result);
    ASSERT_TRUE(mine);
    EXPECT_EQ(result, CreateResult::AlreadyExisted);
    mine.reset();
    EXPECT_TRUE(objects.MutexExists(claim));  // the peer still holds it
    EXPECT_EQ(peer.Ask("drop|" + claim), "ok");
    // The name lives as long as any process has it open, whoever created it.
    EXPECT_FALSE(objects.MutexExists(claim));

    // And the other way round.
    mine = objects.OpenOrCreateMutex(claim, true, &result);
    ASSERT_TRUE(mine);
    EXPECT_EQ(result, CreateResult::Created);
    EXPECT_EQ(peer.Ask("exists|" + claim), "yes");
    // Now the peer is the second opener and is answered "existed".
    EXPECT_EQ(peer.Ask("mutex|" + claim + "|1"), "existed");
    EXPECT_EQ(peer.Ask("drop|" + claim), "ok");
    mine.reset();
    // Only once both handles are closed does the peer see the name gone.
    EXPECT_EQ(peer.Ask("exists|" + claim), "no");
}

TEST(NamedObjectsTest, AClaimEndsWithItsProcessHoweverItEnds) {
    NativeNamedObjects objects;
    const std::string ended = Unique("Locked");
    const std::string killed = Unique("{42B78B09-C529-42c0-B5C5-8D9C65ADEE24}");
    {
        PeerProcess peer;
        ASSERT_TRUE(peer.Started());
        EXPECT_EQ(peer.Ask("mutex|" + ended + "|1"), "created");
        EXPECT_TRUE(objects.MutexExists(ended));
        EXPECT_EQ(peer.Ask("exit"), "bye");
        EXPECT_EQ(peer.WaitForExit(), 0);
        // A clean exit through "exit" with code 0 releases the peer's mutex.
        EXPECT_FALSE(objects.MutexExists(ended));
    }
    PeerProcess peer;
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(peer.Ask("mutex|" + killed + "|1"), "created");
    // The peer also holds a 108-byte block, which shows that a kill frees every kind of object,
    // not only mutexes.
    EXPECT_EQ(peer.Ask("block|" + killed + "-block|108"), "created");
    EXPECT_TRUE(objects.MutexExists(killed));
    peer.Kill();
    EXPECT_FALSE(objects.MutexExists(killed));
    CreateResult result = CreateResult::Failed;
    auto mutex = objects.OpenOrCreateMutex(killed, true, &result);
    ASSERT_TRUE(mutex);
    // Created, not AlreadyExisted: nothing of the killed peer's survives under either name.
    EXPECT_EQ(result, CreateResult::Created);
    auto block = objects.OpenOrCreateSharedBlock(killed + "-block", 108, &result);
    ASSERT_TRUE(block);
    EXPECT_EQ(result, CreateResult::Created);
}

TEST(NamedObjectsTest, ABlockWrittenByOneProcessIsReadByTheOtherWhileAnyHoldsIt) {
    NativeNamedObjects objects;
    PeerProcess peer;
    ASSERT_TRUE(peer.Started());
    const std::string name = Unique("{B0BA7E7B-3E64-4bf7-ADB8-0B6C9D528DF6}");

    CreateResult result = CreateResult::Failed;
    auto block = objects.OpenOrCreateSharedBlock(name, 108, &result);
    ASSERT_TRUE(block);
    EXPECT_EQ(result, CreateResult::Created);
    EXPECT_EQ(block->Size(), 108u);
    std::vector<unsigned char> bytes(108);
    ASSERT_TRUE(block->Read(bytes.data(), bytes.size()));
    // The peer opens this block later, so the zeroes must come from creation, not from any write.
    EXPECT_EQ(bytes, std::vector<unsigned char>(108, 0));  // a new block is zeroed

    const unsigned char record[] = {0x4C, 0x5A, 0x00, 0xFF, 0x12};
    ASSERT_TRUE(block->Write(record, sizeof(record)));
    EXPECT_EQ(peer.Ask("block|" + name + "|108"), "existed");
    // The peer reads the 5 bytes back in hex, byte for byte as written here.
    EXPECT_EQ(peer.Ask("read|" + name + "|5"), "4C5A00FF12");
    // The peer writes the two bytes 33 and 05 from offset 0, leaving the rest of the block as it
    // was.
    EXPECT_EQ(peer.Ask("write|" + name + "|3305"), "ok");
    ASSERT_TRUE(block->Read(bytes.data(), 3));
    EXPECT_EQ(bytes[0], 0x33);
    EXPECT_EQ(bytes[1], 0x05);
    EXPECT_EQ(bytes[2], 0x00);

    // The block outlives its creator's handle while the peer holds it.
    block.reset();
    // Reopening after this process has closed its handle finds the peer's data, because the peer's
    // handle has kept the block alive.
    block = objects.OpenOrCreateSharedBlock(name, 108, &result);
    ASSERT_TRUE(block);
    EXPECT_EQ(result, CreateResult::AlreadyExisted);
    ASSERT_TRUE(block->Read(bytes.data(), 2));
    EXPECT_EQ(bytes[0], 0x33);
    // One byte past the 108 of the block is refused for reads and writes alike.
    EXPECT_FALSE(block->Read(bytes.data(), 109));
    EXPECT_FALSE(block->Write(bytes.data(), 109));
}

TEST(NamedObjectsTest, AnAutoResetEventSetInOneProcessWakesOneWaitInAnother) {
    NativeNamedObjects objects;
    PeerProcess first, second;
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    const std::string name = Unique("Vantrel Event - {B2B7F5A1-234B-4cbd-930C-F0465879E0C6}");
    auto event = objects.OpenOrCreateEvent(name, false, false);
    ASSERT_TRUE(event);
    // Both peers open the same name as auto-reset and not set.
    EXPECT_EQ(first.Ask("event|" + name + "|0|0"), "ok");
    EXPECT_EQ(second.Ask("event|" + name + "|0|0"), "ok");

    // Send does not wait for a reply. Answer collects each reply after the event is set.
    first.Send("wait|" + name + "|2000");
    second.Send("wait|" + name + "|2000");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // both are waiting by now
    ASSERT_TRUE(event->Set());
    // One Set wakes only one of the two waiters, and the other runs out its 2000 ms. The answers
    // are sorted because which peer wins is not fixed.
    std::vector<std::string> answers = {first.Answer(), second.Answer()};
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"signalled", "timedout"}));
    EXPECT_EQ(event->Wait(0), WaitResult::TimedOut);  // the one signal was consumed

    // A signal waits for its waiter.
    EXPECT_EQ(first.Ask("set|" + name), "ok");
    EXPECT_EQ(event->Wait(2000), WaitResult::Signalled);
    EXPECT_EQ(second.Ask("wait|" + name + "|0"), "timedout");
}

TEST(NamedObjectsTest, AManualResetEventWakesEveryWaitUntilReset) {
    NativeNamedObjects objects;
    PeerProcess first, second;
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    const std::string name = Unique("KeyMatrixReadThreadStartEvent");
    auto event = objects.OpenOrCreateEvent(name, true, false);
    ASSERT_TRUE(event);
    // The kind of reset is the creator's: the peers' ask for auto-reset is ignored.
    EXPECT_EQ(first.Ask("event|" + name + "|0|0"), "ok");
    EXPECT_EQ(second.Ask("event|" + name + "|0|1"), "ok");
    EXPECT_EQ(event->Wait(0), WaitResult::TimedOut);

    first.Send("wait|" + name + "|5000");
    // The second peer's wait of -1 ms is passed straight to Wait, and it too must end with the one
    // Set.
    second.Send("wait|" + name + "|-1");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(event->Set());
    EXPECT_EQ(first.Answer(), "signalled");
    EXPECT_EQ(second.Answer(), "signalled");
    // A manual-reset event stays set after waking both peers, until someone resets it.
    EXPECT_EQ(event->Wait(0), WaitResult::Signalled);
    EXPECT_EQ(first.Ask("reset|" + name), "ok");
    // A reset done in the peer clears the event for this process too.
    EXPECT_EQ(event->Wait(50), WaitResult::TimedOut);
}

TEST(NamedObjectsTest, ThreadsShareEventsAndEachAutoResetSignalWakesOneWait) {
    NativeNamedObjects objects;
    const std::string name = Unique("Vantrel Thread - {04B7BC2B-1CCA-406a-98C3-6971DB8EEDB8}");
    auto setter = objects.OpenOrCreateEvent(name, false, false);
    ASSERT_TRUE(setter);
    constexpr int kWaiters = 4;
    std::atomic<int> woken{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            // Each thread opens its own handle through a fresh NativeNamedObjects, so the threads
            // share the event by name alone.
            auto event = NativeNamedObjects().OpenOrCreateEvent(name, false, false);
            if (!event) {
                ++failed;
                return;
            }
            WaitResult result = event->Wait(10000);
            if (result == WaitResult::Signalled) {
                ++woken;
            } else {
                ++failed;
            }
        });
    }
    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_TRUE(setter->Set());
        // Each signal is taken by exactly one waiter before the next is given.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waiting until i + 1 threads have finished keeps the Sets apart. Two Sets before any wake
        // would merge into one signal on an auto-reset event, and a waiter would hang for its full
        // 10 seconds. The deadline bounds this loop if a waiter never wakes.
        while (woken.load() + failed.load() < i + 1 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_EQ(failed.load(), 0);
    // Every signal was taken, so none is left over.
    EXPECT_EQ(setter->Wait(0), WaitResult::TimedOut);
}

TEST(NamedObjectsTest, AWaitOnSeveralEventsEndsWithTheFirstSignalledOfAnyProcess) {
    NativeNamedObjects objects;
    PeerProcess peer;
    ASSERT_TRUE(peer.Started());
    const std::string name = Unique("Vantrel Event - {B2B7F5A1-234B-4cbd-930C-F0465879E0C6}");
    auto refresh = objects.OpenOrCreateEvent(name, false, false);
    // An unnamed, manual-reset event that starts unset and is used in the same wait as the named
    // one.
    auto stop = objects.CreateLocalEvent(true, false);
    ASSERT_TRUE(refresh && stop);
    EXPECT_EQ(peer.Ask("event|" + name + "|0|0"), "ok");
    // which reports an index into this list: 0 for stop, 1 for refresh.
    const std::vector<NamedEvent*> both = {stop.get(), refresh.get()};
    // 99 is no valid index, so a wait that left which untouched would not pass as 0 or 1.
    std::size_t which = 99;
    EXPECT_EQ(objects.WaitAny(both, 0, &which), WaitResult::TimedOut);
    EXPECT_EQ(objects.WaitAny(both, 50, &which), WaitResult::TimedOut);

    // Another process's signal ends the wait, which takes it.
    WaitResult woken = WaitResult::Failed;
    std::thread waiter([&] { woken = objects.WaitAny(both, 10000, &which); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // waiting by now, mostly
    EXPECT_EQ(peer.Ask("set|" + name), "ok");
    waiter.join();
    EXPECT_EQ(woken, WaitResult::Signalled);
    EXPECT_EQ(which, 1u);
    // The wait consumed the auto-reset signal, so the peer's own wait finds nothing.
    EXPECT_EQ(peer.Ask("wait|" + name + "|0"), "timedout");

    // The local event ends a wait from another thread; manual-reset, it stays set, and it
    // comes first when both are signalled, while the other keeps its signal.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop->Set();
    });
    EXPECT_EQ(objects.WaitAny(both, 10000, &which), WaitResult::Signalled);
    EXPECT_EQ(which, 0u);
    stopper.join();
    EXPECT_EQ(peer.Ask("set|" + name), "ok");
    EXPECT_EQ(objects.WaitAny(both, -1, &which), WaitResult::Signalled);
    // With both set, the lower index is reported. Stop, being manual-reset, stays set through
    // repeated waits.
    EXPECT_EQ(which, 0u);
    ASSERT_TRUE(stop->Reset());
    EXPECT_EQ(objects.WaitAny(both, 0, &which), WaitResult::Signalled);
    // The earlier waits did not take refresh's signal, so it is reported once stop is reset.
    EXPECT_EQ(which, 1u);

    // Events of another service, or none, are no wait.
    MemoryKernel kernel;
    MemoryNamedObjects memory(kernel);
    auto foreign = memory.CreateLocalEvent(true, true);
    // An event made by MemoryNamedObjects cannot join a native wait, and a list holding one makes
    // the whole wait fail.
    EXPECT_EQ(objects.WaitAny({stop.get(), foreign.get()}, 0, &which), WaitResult::Failed);
    EXPECT_EQ(objects.WaitAny({}, 0, &which), WaitResult::Failed);
}

TEST(NamedObjectsTest, ANameHoldsOneKindOfObject) {
    NativeNamedObjects objects;
    const std::string name = Unique("kind");
    CreateResult result = CreateResult::Created;
    auto mutex = objects.OpenOrCreateMutex(name, false, &result);
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(objects.OpenOrCreateEvent(name, false, false));
    // The name already holds a mutex, so neither an event nor a block can be made under it.
    EXPECT_FALSE(objects.OpenOrCreateSharedBlock(name, 16, &result));
    EXPECT_EQ(result, CreateResult::Failed);
    auto event = objects.OpenOrCreateEvent(name + "-event", false, false);
    ASSERT_TRUE(event);
    EXPECT_FALSE(objects.MutexExists(name + "-event"));
    // The name is taken, so a single-instance guard of that name must not let a second run in.
    EXPECT_FALSE(objects.OpenOrCreateMutex(name + "-event", true, &result));
    EXPECT_EQ(result, CreateResult::AlreadyExisted);
    // A block of size 0 is refused.
    EXPECT_FALSE(objects.OpenOrCreateSharedBlock(name + "-empty", 0, &result));
    EXPECT_EQ(result, CreateResult::Failed);
    EXPECT_FALSE(objects.OpenOrCreateMutex("", true, &result));
    EXPECT_FALSE(objects.MutexExists(""));
}

}  // namespace
}  // namespace zrx
