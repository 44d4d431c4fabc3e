// The simulator stand-in records what a module asks with every argument intact, answers as
// configured and hands queued messages to the dispatch routine in order, from any thread.
#include "virtual/sim_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "virtual/sim_message_builder.h"

namespace zrx {
namespace {

// The Received struct collects each dispatched message as a byte copy, along with the context it
// arrived with.
struct Received {
    std::vector<SimBytes> messages;
    void* context = nullptr;
};

// The message is copied because its bytes are only read during the call.
void Collect(const void* message, std::uint32_t size, void* context) {
    auto* received = static_cast<Received*>(context);
    const auto* bytes = static_cast<const unsigned char*>(message);
    received->messages.emplace_back(bytes, bytes + size);
    received->context = context;
}

class SimStandInTest : public ::testing::Test {
  protected:
    void Connect() {
        // Connect opens with an empty open reply and clears the record, so each test sees only its
        // own calls.
        sim.SetOpenReply({});
        ASSERT_EQ(sim.Open(&handle, "ZRX-RADIO", nullptr, 0, nullptr, 0), kSimOk);
        ASSERT_NE(handle, nullptr);
        sim.ClearCalls();
    }
    SimStandIn sim;
    SimHandle handle = nullptr;
};

TEST_F(SimStandInTest, RecordsEveryOperationWithAllItsArguments) {
    Connect();
    // The literal holds embedded zeros, and sizeof counts the implicit terminator too:
    // 5+1+6+1+3+1+1+1 gives 19.
    const char menu[] = "Title\0Prompt\0One\0\0";
    EXPECT_EQ(sim.MenuAddItem(handle, "ZRX-RADIO", 0, 0), kSimOk);
    EXPECT_EQ(sim.MenuAddSubItem(handle, 0, "Reload Radios", 3, 0), kSimOk);
    EXPECT_EQ(sim.MenuDeleteSubItem(handle, 0, 3), kSimOk);
    EXPECT_EQ(sim.MenuDeleteItem(handle, 0), kSimOk);
    EXPECT_EQ(sim.SubscribeToSystemEvent(handle, 1, "SimStart"), kSimOk);
    EXPECT_EQ(sim.UnsubscribeFromSystemEvent(handle, 1), kSimOk);
    EXPECT_EQ(sim.RequestSystemState(handle, 4, "Sim"), kSimOk);
    EXPECT_EQ(sim.AddToDataDefinition(handle, 0, "COM ACTIVE FREQUENCY:1", "Khz", 3, 0.25f, 2),
              kSimOk);
    EXPECT_EQ(sim.RequestDataOnSimObject(handle, 2, 0, 0, 2, 3, 10, 20, 30), kSimOk);
    EXPECT_EQ(sim.MapClientEventToSimEvent(handle, 11, "COM_RADIO_FRACT_INC"), kSimOk);
    EXPECT_EQ(sim.TransmitClientEvent(handle, 0, 11, 0x1234, 1, 0x10), kSimOk);
    EXPECT_EQ(sim.AddClientEventToNotificationGroup(handle, 0, 11, true), kSimOk);
    EXPECT_EQ(sim.SetNotificationGroupPriority(handle, 0, 1), kSimOk);
    EXPECT_EQ(sim.Text(handle, 0x200, 0.0f, 7, sizeof(menu), menu), kSimOk);
    EXPECT_EQ(sim.Close(handle), kSimOk);

    struct Expected {
        const char* operation;
        std::vector<std::string> strings;
        std::vector<std::uint32_t> dwords;
    };
    // Strings and integer arguments are kept apart, and the handle is checked separately. Floats
    // are recorded as the call's number, a bool as 1, and the Text payload as bytes.
    const std::vector<Expected> expected = {
        {"SimConnect_MenuAddItem", {"ZRX-RADIO"}, {0, 0}},
        {"SimConnect_MenuAddSubItem", {"Reload Radios"}, {0, 3, 0}},
        {"SimConnect_MenuDeleteSubItem", {}, {0, 3}},
        {"SimConnect_MenuDeleteItem", {}, {0}},
        {"SimConnect_SubscribeToSystemEvent", {"SimStart"}, {1}},
        {"SimConnect_UnsubscribeFromSystemEvent", {}, {1}},
        {"SimConnect_RequestSystemState", {"Sim"}, {4}},
        {"SimConnect_AddToDataDefinition", {"COM ACTIVE FREQUENCY:1", "Khz"}, {0, 3, 2}},
        {"SimConnect_RequestDataOnSimObject", {}, {2, 0, 0, 2, 3, 10, 20, 30}},
        {"SimConnect_MapClientEventToSimEvent", {"COM_RADIO_FRACT_INC"}, {11}},
        {"SimConnect_TransmitClientEvent", {}, {0, 11, 0x1234, 1, 0x10}},
        {"SimConnect_AddClientEventToNotificationGroup", {}, {0, 11, 1}},
        {"SimConnect_SetNotificationGroupPriority", {}, {0, 1}},
        {"SimConnect_Text", {}, {0x200, 7, sizeof(menu)}},
        {"SimConnect_Close", {}, {}},
    };
    std::vector<SimCall> calls = sim.Calls();
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].ToString());
        EXPECT_EQ(calls[i].operation, expected[i].operation);
        EXPECT_EQ(calls[i].handle, handle);
        EXPECT_EQ(calls[i].strings, expected[i].strings);
        EXPECT_EQ(calls[i].dwords, expected[i].dwords);
        EXPECT_EQ(calls[i].result, kSimOk);
    }
    // Call 7 is AddToDataDefinition, whose 0.25f epsilon is kept as the number.
    EXPECT_EQ(calls[7].number, 0.25f);
    EXPECT_EQ(calls[13].bytes, std::vector<unsigned char>(menu, menu + sizeof(menu)));
    // Arguments print in order with the payload escaped. The five \x00 are the three separators,
    // the extra zero and the terminator.
    EXPECT_EQ(calls[13].ToString(),
              "SimConnect_Text(512, 7, 19, 0, \"Title\\x00Prompt\\x00One\\x00\\x00\\x00\")");
    EXPECT_FALSE(sim.IsOpen());
}

TEST_F(SimStandInTest, OpenFailsAsToldAndRecordsItsArguments) {
    SimHandle h = reinterpret_cast<SimHandle>(1);
    // FailOpen fails the next two opens with this code, and a failed open sets the handle to null.
    sim.FailOpen(2, static_cast<SimResult>(0x80070002u));
    EXPECT_EQ(sim.Open(&h, "ZRX-XPNDR", nullptr, 0, nullptr, 0),
              static_cast<SimResult>(0x80070002u));
    EXPECT_EQ(h, nullptr);
    // 0x80070002 is negative as a signed result, so the second open shows the failure as a code
    // below zero.
    EXPECT_LT(sim.Open(&h, "ZRX-XPNDR", nullptr, 0, nullptr, 0), 0);
    EXPECT_FALSE(sim.IsOpen());
    int window = 0;
    std::unique_ptr<WakeEvent> wake = sim.CreateWakeEvent();
    void* event = wake->OpenHandle();
    EXPECT_EQ(sim.Open(&h, "ZRX-XPNDR", &window, 0x402, event, 5), kSimOk);
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(sim.IsOpen());
    SimCall last = sim.Calls().back();
    EXPECT_EQ(last.strings, std::vector<std::string>{"ZRX-XPNDR"});
    EXPECT_EQ(last.dwords, (std::vector<std::uint32_t>{0x402, 5}));
    EXPECT_EQ(last.pointers, (std::vector<const void*>{&window, event}));
    // The two failed opens are counted along with the successful one.
    EXPECT_EQ(sim.CountOf("SimConnect_Open"), 3u);

    // The simulator greets every new connection with an open message, and says so through
    // the connection's event.
    EXPECT_TRUE(wake->Wait(std::chrono::milliseconds(0)));
    // The open message signalled the event once, and the first Wait already reset it.
    EXPECT_FALSE(wake->Wait(std::chrono::milliseconds(0))) << "an auto-reset event";
    Received received;
    sim.CallDispatch(h, Collect, &received);
    ASSERT_EQ(received.messages.size(), 1u);
    // Byte 8 is the message id in the message header.
    EXPECT_EQ(received.messages[0][8], sim::kRecvOpen);
    sim.Queue(simmsg::Quit());
    // Queuing on an open connection signals its event.
    EXPECT_TRUE(wake->Wait(std::chrono::milliseconds(0)));
    sim.Close(h);
    sim.Queue(simmsg::Quit());
    EXPECT_FALSE(wake->Wait(std::chrono::milliseconds(0))) << "a closed connection is silent";

    // SetResult holds for every later call until it is changed, unlike the counted FailOpen.
    sim.SetResult("SimConnect_Open", kSimFail);
    EXPECT_EQ(sim.Open(&h, "ZRX-XPNDR", nullptr, 0, nullptr, 0), kSimFail);
    EXPECT_EQ(sim.Open(&h, "ZRX-XPNDR", nullptr, 0, nullptr, 0), kSimFail);
}

TEST_F(SimStandInTest, CallsOnAClosedOrForeignHandleOrWithNullPointersFail) {
    int foreign = 0;
    // This call comes before Connect, whose ClearCalls drops it from the record.
    EXPECT_EQ(sim.TransmitClientEvent(&foreign, 0, 1, 0, 1, 0x10), SimStandIn::kBadHandle);
    Connect();
    EXPECT_EQ(sim.MenuAddItem(handle, nullptr, 0, 0), SimStandIn::kBadPointer);
    EXPECT_EQ(sim.Text(handle, 0x101, 1.0f, 0, 4, nullptr), SimStandIn::kBadPointer);
    EXPECT_EQ(sim.CallDispatch(handle, nullptr, nullptr), SimStandIn::kBadPointer);
    sim.SetResult("SimConnect_TransmitClientEvent", kSimFail);
    EXPECT_EQ(sim.TransmitClientEvent(handle, 0, 1, 0, 1, 0x10), kSimFail);
    sim.SetResult("SimConnect_TransmitClientEvent", kSimOk);
    EXPECT_EQ(sim.TransmitClientEvent(handle, 0, 1, 0, 1, 0x10), kSimOk);
    EXPECT_EQ(sim.Close(handle), kSimOk);
    // The handle is no longer valid after Close, and a second Close is rejected the same way.
    EXPECT_EQ(sim.TransmitClientEvent(handle, 0, 1, 0, 1, 0x10), SimStandIn::kBadHandle);
    EXPECT_EQ(sim.Close(handle), SimStandIn::kBadHandle);
    // Failed calls are recorded too, with their answers.
    EXPECT_EQ(sim.CountOf("SimConnect_TransmitClientEvent"), 3u);
    EXPECT_EQ(sim.CallsOf("SimConnect_TransmitClientEvent").back().result, SimStandIn::kBadHandle);
}

TEST_F(SimStandInTest, DispatchDeliversWhatWasQueuedInOrderWithItsContext) {
    Connect();
    SimBytes first = simmsg::Event(0, 1, 2);
    SimBytes second = simmsg::ObjectData(2, {simmsg::Datum::Float32(3, 118.5f)});
    sim.Queue(first);
    sim.Queue(second);
    Received received;
    EXPECT_EQ(sim.CallDispatch(handle, Collect, &received), kSimOk);
    ASSERT_EQ(received.messages.size(), 2u);
    EXPECT_EQ(received.messages[0], first);
    EXPECT_EQ(received.messages[1], second);
    EXPECT_EQ(received.context, &received);
    // A single dispatch empties the queue, delivering two messages in queue order. The call is
    // recorded with its context pointer and the number delivered.
    EXPECT_EQ(sim.Pending(), 0u);
    EXPECT_EQ(sim.Calls().back().pointers, std::vector<const void*>{&received});
    EXPECT_EQ(sim.Calls().back().delivered, 2u);

    // Nothing is delivered on a closed connection; the queue waits for the next one.
    sim.Queue(first);
    // This message was queued before Close and survives it.
    sim.Close(handle);
    received.messages.clear();
    // Dispatch on the closed handle fails, delivers nothing and leaves the message pending.
    EXPECT_LT(sim.CallDispatch(handle, Collect, &received), 0);
    EXPECT_TRUE(received.messages.empty());
    EXPECT_EQ(sim.Pending(), 1u);
}

TEST_F(SimStandInTest, AHookCanAnswerACallWithAMessageForTheNextDispatch) {
    Connect();
    // The hook runs while the call is recorded. Here it answers a menu text with an event whose id
    // is the menu's id argument (9) and whose data is the choice 2.
    sim.SetCallHook([this](const SimCall& call) {
        if (call.operation == "SimConnect_Text" && call.dwords[0] == sim::kTextMenu) {
            sim.Queue(simmsg::Event(0, call.dwords[1], 2));  // third item chosen
        }
    });
    const char menu[] = "T\0P\0a\0b\0c\0";
    sim.Text(handle, sim::kTextMenu, 0.0f, 9, sizeof(menu), menu);
    Received received;
    sim.CallDispatch(handle, Collect, &received);
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.messages[0], simmsg::Event(0, 9, 2));
}

TEST_F(SimStandInTest, MessagesQueuedFromOtherThreadsAllArriveOnce) {
    Connect();
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    // Four threads each queue 200 events while also transmitting, which contends both the queue
    // and the call record.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                sim.Queue(
                    simmsg::Event(0, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(i)));
                sim.TransmitClientEvent(handle, 0, 1, 0, 1, 0x10);
            }
        });
    }
    Received received;
    std::vector<int> next(kThreads, 0);
    bool inOrder = true;
    // The main thread keeps dispatching until all 800 messages have arrived.
    while (received.messages.size() < kThreads * kEach) {
        std::size_t before = received.messages.size();
        sim.CallDispatch(handle, Collect, &received);
        for (std::size_t i = before; i < received.messages.size(); ++i) {
            const SimBytes& m = received.messages[i];
            // Byte 16 holds the low byte of the event id, here the thread number. Bytes 20 and 21
            // hold the low 16 bits of the data, which is enough for values below 200.
            int thread = m[16];
            int value = m[20] | (m[21] << 8);
            // Each thread's messages must arrive in sequence, with no gaps or repeats.
            inOrder = inOrder && value == next[thread];
            next[thread] = value + 1;
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_TRUE(inOrder);
    // No concurrent transmission was lost from the record.
    EXPECT_EQ(sim.CountOf("SimConnect_TransmitClientEvent"),
              static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace zrx
