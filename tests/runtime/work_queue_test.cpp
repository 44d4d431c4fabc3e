/*
 * Checks a queue that any thread may post work to, while the work runs only on the thread that
 * calls WaitAndRun or RunPending, in posting order, with each call returning how many items ran.
 * WaitAndRun blocks until work is posted, a wake event the queue was given is signalled from
 * elsewhere, or its time-out passes; RunPending runs what is queued without waiting. A
 * ConditionWakeEvent passed to the constructor is shared, and Post signals it. Work that throws is
 * reported through an optional callback and the round goes on. Work posted during a round waits
 * for the next round, and empty work is refused.
 */
#include "runtime/work_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/condition_wake_event.h"

namespace zrx {
namespace {

using std::chrono::milliseconds;

TEST(WorkQueueTest, RunsWorkOnTheWaitingThreadInPostingOrder) {
    WorkQueue queue;
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    for (int i = 0; i < 3; ++i) {
        // The vectors are captured by reference; they are touched only when the queue runs the
        // work on this thread.
        EXPECT_TRUE(queue.Post([&, i] {
            order.push_back(i);
            ranOn.push_back(std::this_thread::get_id());
        }));
    }
    EXPECT_EQ(queue.Pending(), 3u);
    EXPECT_EQ(queue.WaitAndRun(milliseconds(10)), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (std::thread::id id : ranOn) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(WorkQueueTest, WorkFromAnotherThreadEndsTheWaitAtOnce) {
    WorkQueue queue;
    bool ran = false;
    std::thread poster([&] { queue.Post([&] { ran = true; }); });
    // An hour-long wait that only arriving work can end: a queue that missed the wake-up
    // would hang here until the suite's time-out.
    std::size_t count = 0;
    // Repeats any wait that ends with nothing run, so only running the posted work ends the loop.
    while (count == 0) {
        count = queue.WaitAndRun(std::chrono::hours(1));
    }
    poster.join();
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(ran);
}

// The main loop's event is shared with the simulator connection: posting signals it, and
// its signal from elsewhere ends the queue's wait too.
TEST(WorkQueueTest, PostingSignalsTheSharedEventAndAnySignalEndsTheWait) {
    ConditionWakeEvent wake;
    WorkQueue queue(&wake);
    EXPECT_TRUE(queue.Post([] {}));
    // A zero wait tests the event without blocking; the Post above has already signalled it.
    EXPECT_TRUE(wake.Wait(milliseconds(0)));
    EXPECT_EQ(queue.RunPending(), 1u);
    std::thread simulator([&] { wake.Signal(); });
    // The signal alone ends the hour-long wait, and no work runs.
    EXPECT_EQ(queue.WaitAndRun(std::chrono::hours(1)), 0u);
    simulator.join();
}

TEST(WorkQueueTest, WaitWithoutWorkEndsAtTheTimeOut) {
    WorkQueue queue;
    EXPECT_EQ(queue.WaitAndRun(milliseconds(1)), 0u);
    EXPECT_EQ(queue.RunPending(), 0u);
}

TEST(WorkQueueTest, FailingWorkIsReportedAndTheRestStillRuns) {
    WorkQueue queue;
    std::vector<std::string> failures;
    bool laterRan = false;
    queue.Post([] { throw std::runtime_error("board gone"); });
    queue.Post([] { throw 42; });
    queue.Post([&] { laterRan = true; });
    // The std::exception reports its what() text; the thrown int is not an exception type, so it
    // is reported as "unknown exception".
    EXPECT_EQ(queue.RunPending([&](const char* what) { failures.push_back(what); }), 3u);
    EXPECT_EQ(failures, (std::vector<std::string>{"board gone", "unknown exception"}));
    EXPECT_TRUE(laterRan);
}

TEST(WorkQueueTest, WorkPostedWhileRunningWaitsForTheNextRound) {
    WorkQueue queue;
    int runs = 0;
    queue.Post([&] {
        ++runs;
        queue.Post([&] { ++runs; });
    });
    // The item posted from inside the running work is counted only in the second round.
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue.RunPending(), 1u);
    EXPECT_EQ(runs, 2);
}

TEST(WorkQueueTest, EmptyWorkIsRefused) {
    WorkQueue queue;
    EXPECT_FALSE(queue.Post(WorkQueue::Work()));
    EXPECT_EQ(queue.Pending(), 0u);
}

TEST(WorkQueueTest, ManyThreadsPostingLoseNothing) {
    WorkQueue queue;
    const int kThreads = 4;
    const int kEach = 500;
    int total = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // total needs no lock: it is increased only when the queue runs the work on the
                // main thread, never on the posting threads.
                queue.Post([&] { ++total; });
            }
        });
    }
    std::size_t ran = 0;
    // 4 threads times 500 posts make 2000 items, gathered over as many short waits as it takes.
    while (ran < static_cast<std::size_t>(kThreads * kEach)) {
        ran += queue.WaitAndRun(milliseconds(10));
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(total, kThreads * kEach);
    EXPECT_EQ(queue.Pending(), 0u);
}

}  // namespace
}  // namespace zrx
