// The real POSIX SimConnect adapter against the real stand-in simulator process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/cockpit/native/cockpit_rig.h"
#include "tests/cockpit/native/sim_client.h"

namespace zrx {
namespace {

using testing_support::CockpitProcess;
using testing_support::SimClient;

// The (datum id, value) pairs of a tagged data message.
std::vector<std::pair<std::uint32_t, float>> Floats(const SimObjectData& data) {
    std::vector<std::pair<std::uint32_t, float>> pairs;
    // Every datum is read as a 32-bit float, whatever type it was defined with.
    for (const SimDatum& datum : data.data) {
        pairs.emplace_back(datum.id, datum.AsFloat32());
    }
    return pairs;
}

class SimProcessTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(cockpit.Started()); }
    // The simulator process is started without boards; SetUp stops the test if it did not start.
    CockpitProcess cockpit{{"--no-boards"}};
};

TEST_F(SimProcessTest, EveryCallIsRecordedWithAllItsArguments) {
    SimClient client(cockpit.SimAddress());
    ASSERT_EQ(client.Open("ZRX-RADIO"), kSimOk);
    ASSERT_NE(client.handle, nullptr);
    auto open = client.AwaitKind(sim::kRecvOpen);
    ASSERT_TRUE(open);
    auto decoded = DecodeSimOpen(open->data(), static_cast<std::uint32_t>(open->size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->applicationName, "ZRX stand-in simulator");
    EXPECT_EQ(decoded->simConnect.major, 10u);

    PosixSimConnect& sim = client.sim;
    SimHandle h = client.handle;
    const char hello[] = "Hello";
    // Each Call pairs an adapter call with the exact text the simulator process logs for it.
    struct Call {
        std::function<SimResult()> run;
        const char* recorded;
    };
    // In the expected texts, sizeof hello is 6 because it counts the terminating NUL, which is
    // logged as \0. The 0x101 shows as 257 and 0x10 as 16, and true shows as 1.
    std::vector<Call> calls = {
        {[&] { return sim.MenuAddItem(h, "ZRX-RADIO", 0, 0); },
         "SimConnect_MenuAddItem(\"ZRX-RADIO\", 0, 0)"},
        {[&] { return sim.MenuAddSubItem(h, 0, "About...", 1, 0); },
         "SimConnect_MenuAddSubItem(0, \"About...\", 1, 0)"},
        {[&] { return sim.SubscribeToSystemEvent(h, 5, "SimStart"); },
         "SimConnect_SubscribeToSystemEvent(5, \"SimStart\")"},
        {[&] { return sim.RequestSystemState(h, 1, "Sim"); },
         "SimConnect_RequestSystemState(1, \"Sim\")"},
        {[&] { return sim.AddToDataDefinition(h, 0, "COM ACTIVE FREQUENCY:1", "Khz", 3, 0.5f, 2); },
         "SimConnect_AddToDataDefinition(0, \"COM ACTIVE FREQUENCY:1\", \"Khz\", 3, 0.5, 2)"},
        {[&] { return sim.RequestDataOnSimObject(h, 2, 0, 0, 2, 3, 0, 0, 0); },
         "SimConnect_RequestDataOnSimObject(2, 0, 0, 2, 3, 0, 0, 0)"},
        {[&] { return sim.MapClientEventToSimEvent(h, 11, "COM_RADIO_FRACT_INC"); },
         "SimConnect_MapClientEventToSimEvent(11, \"COM_RADIO_FRACT_INC\")"},
        {[&] { return sim.TransmitClientEvent(h, 0, 11, 0, 1, 0x10); },
         "SimConnect_TransmitClientEvent(0, 11, 0, 1, 16)"},
        {[&] { return sim.AddClientEventToNotificationGroup(h, 0, 11, true); },
         "SimConnect_AddClientEventToNotificationGroup(0, 11, 1)"},
        {[&] { return sim.SetNotificationGroupPriority(h, 0, 1); },
         "SimConnect_SetNotificationGroupPriority(0, 1)"},
        {[&] { return sim.Text(h, 0x101, 8.0f, 7, sizeof hello, hello); },
         "SimConnect_Text(257, 8, 7, 6, \"Hello\\0\")"},
        {[&] { return sim.UnsubscribeFromSystemEvent(h, 5); },
         "SimConnect_UnsubscribeFromSystemEvent(5)"},
        {[&] { return sim.MenuDeleteSubItem(h, 0, 1); }, "SimConnect_MenuDeleteSubItem(0, 1)"},
        {[&] { return sim.MenuDeleteItem(h, 0); }, "SimConnect_MenuDeleteItem(0)"},
    };
    // The process logs each client's calls with its number, #1 for the first client, and its name.
    EXPECT_NE(cockpit.WaitForLine("#1 ZRX-RADIO: SimConnect_Open(\"ZRX-RADIO\", 0x0, 0, 0x0, 0)"),
              "");
    // Each call must succeed and be logged before the next is made.
    for (const Call& call : calls) {
        EXPECT_EQ(call.run(), kSimOk) << call.recorded;
        EXPECT_NE(cockpit.WaitForLine(std::string("#1 ZRX-RADIO: ") + call.recorded), "")
            << call.recorded;
    }
    EXPECT_EQ(client.Close(), kSimOk);
    EXPECT_NE(cockpit.WaitForLine("#1 ZRX-RADIO: SimConnect_Close()"), "");
    // No logged line may report an exception.
    for (const std::string& line : cockpit.Lines()) {
        EXPECT_EQ(line.find("EXCEPTION"), std::string::npos) << line;
    }
}

TEST_F(SimProcessTest, DefinedDatumsComeTaggedAndTunedFrequenciesComeBack) {
    SimClient client(cockpit.SimAddress());
    ASSERT_EQ(client.Open("ZRX-RADIO"), kSimOk);
    PosixSimConnect& sim = client.sim;
    SimHandle h = client.handle;
    // The last argument sets the datum id: 0 for the switch and 3 for the standby frequency.
    ASSERT_EQ(sim.AddToDataDefinition(h, 0, "AVIONICS MASTER SWITCH", "BOOL", 1, 0.0f, 0), kSimOk);
    ASSERT_EQ(sim.AddToDataDefinition(h, 0, "COM STANDBY FREQUENCY:1", "Khz", 3, 0.0f, 3), kSimOk);
    // Request 2 on definition 0; the 3 in the sixth place comes back as the data message's flags.
    ASSERT_EQ(sim.RequestDataOnSimObject(h, 2, 0, 0, 2, 3, 0, 0, 0), kSimOk);

    auto first = client.AwaitData(2);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->defineId, 0u);
    EXPECT_EQ(first->flags, 3u);
    ASSERT_EQ(first->data.size(), 2u);  // only what was defined, in definition order
    EXPECT_EQ(first->data[0].id, 0u);
    EXPECT_EQ(first->data[0].AsInt32(), 1);
    EXPECT_EQ(first->data[1].id, 3u);
    // The standby frequency starts at 118000 kHz.
    EXPECT_EQ(first->data[1].AsFloat32(), 118000.0f);

    ASSERT_EQ(sim.MapClientEventToSimEvent(h, 11, "COM_RADIO_FRACT_INC"), kSimOk);
    // One COM_RADIO_FRACT_INC raises the standby frequency by 25 kHz, from 118000 to 118025.
    ASSERT_EQ(sim.TransmitClientEvent(h, 0, 11, 0, 1, 0x10), kSimOk);
    auto tuned = client.AwaitData(2);
    ASSERT_TRUE(tuned);
    // Only the changed datum.
    EXPECT_EQ(Floats(*tuned), (std::vector<std::pair<std::uint32_t, float>>{{3, 118025.0f}}));

    // A change made from the console is also sent, and again only the changed datum 0 is in it.
    cockpit.Command("set AVIONICS MASTER SWITCH = 0");
    auto avionics = client.AwaitData(2);
    ASSERT_TRUE(avionics);
    ASSERT_EQ(avionics->data.size(), 1u);
    EXPECT_EQ(avionics->data[0].id, 0u);
    EXPECT_EQ(avionics->data[0].AsInt32(), 0);
}

TEST_F(SimProcessTest, MenusAreAnsweredAndSystemEventsDelivered) {
    SimClient client(cockpit.SimAddress());
    ASSERT_EQ(client.Open("ZRX-RADIO"), kSimOk);
    PosixSimConnect& sim = client.sim;
    SimHandle h = client.handle;
    ASSERT_EQ(sim.SubscribeToSystemEvent(h, 5, "SimStart"), kSimOk);
    ASSERT_EQ(sim.RequestSystemState(h, 1, "Sim"), kSimOk);
    auto state = client.AwaitKind(sim::kRecvSystemState);
    ASSERT_TRUE(state);
    auto decoded = DecodeSimSystemState(state->data(), static_cast<std::uint32_t>(state->size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->requestId, 1u);
    // The state request is answered under its request id 1.
    EXPECT_EQ(decoded->integer, 0u);  // the start screen

    cockpit.Command("event SimStart");
    // The console's event reaches the client under its subscribed id 5, with data 0.
    EXPECT_TRUE(client.AwaitEvent(5, 0));

    // The menu is NUL-separated strings, and sizeof counts the final terminator too.
    const char menu[] = "ZRX-RADIO\0Which radio?\0COM1\0COM2\0NAV1\0";
    ASSERT_EQ(sim.Text(h, sim::kTextMenu, 0.0f, 8, sizeof menu, menu), kSimOk);
    // Showing the menu is told through the text call's event id 8; the console's "answer 2" then
    // arrives as event 8 with data 2.
    EXPECT_TRUE(client.AwaitEvent(8, sim::kMenuDisplayed));
    cockpit.Command("answer 2");
    EXPECT_TRUE(client.AwaitEvent(8, 2));
    EXPECT_NE(cockpit.WaitForLine("shows menu: \"ZRX-RADIO\" \"Which radio?\" [0] \"COM1\""), "");

    ASSERT_EQ(sim.MenuAddItem(h, "ZRX-RADIO", 0, 0), kSimOk);
    ASSERT_EQ(sim.MenuAddSubItem(h, 0, "Reload Radios", 3, 0), kSimOk);
    // Picking the sub item from the console sends its event id 3, with data 0.
    cockpit.Command("menu ZRX-RADIO > Reload Radios");
    EXPECT_TRUE(client.AwaitEvent(3, 0));

    ASSERT_EQ(sim.RequestSystemState(h, 1, "Sim"), kSimOk);
    state = client.AwaitKind(sim::kRecvSystemState);
    ASSERT_TRUE(state);
    decoded = DecodeSimSystemState(state->data(), static_cast<std::uint32_t>(state->size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->integer, 1u);  // running since SimStart
}

TEST_F(SimProcessTest, CustomEventsReachEveryClientThatMappedTheName) {
    // Two clients map the same name under different ids; only the relay adds it to group 0 and
    // gives that group a priority.
    SimClient transponder(cockpit.SimAddress());
    SimClient relay(cockpit.SimAddress());
    ASSERT_EQ(transponder.Open("ZRX-XPNDR"), kSimOk);
    ASSERT_EQ(relay.Open("SQUAWKRELAY"), kSimOk);
    ASSERT_EQ(relay.sim.MapClientEventToSimEvent(relay.handle, 6, "ZRX-XPNDR.Mode"), kSimOk);
    ASSERT_EQ(relay.sim.AddClientEventToNotificationGroup(relay.handle, 0, 6, false), kSimOk);
    ASSERT_EQ(relay.sim.SetNotificationGroupPriority(relay.handle, 0, 1), kSimOk);
    ASSERT_EQ(transponder.sim.MapClientEventToSimEvent(transponder.handle, 7, "ZRX-XPNDR.Mode"),
              kSimOk);

    // The transponder sends its own id 7 with data 3; the relay receives it under its id 6, in
    // group 0, with the same data.
    ASSERT_EQ(transponder.sim.TransmitClientEvent(transponder.handle, 0, 7, 3, 1, 0x10), kSimOk);
    auto event = relay.AwaitEvent(6);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->groupId, 0u);
    EXPECT_EQ(event->data, 3u);

    // The sender mapped the name but put it in no group, so it hears nothing. Any event for
    // it was sent before the answer to this later call.
    ASSERT_EQ(transponder.sim.RequestSystemState(transponder.handle, 1, "Sim"), kSimOk);
    // One dispatch collects what has arrived; the loop checks only that no event is among it.
    transponder.Dispatch();
    for (const auto& message : transponder.received) {
        auto header = DecodeSimHeader(message.data(), static_cast<std::uint32_t>(message.size()));
        ASSERT_TRUE(header);
        EXPECT_NE(header->id, sim::kRecvEvent);
    }
}

TEST_F(SimProcessTest, QuitReachesEveryClientAndEndsTheSimulator) {
    SimClient first(cockpit.SimAddress());
    SimClient second(cockpit.SimAddress());
    ASSERT_EQ(first.Open("ZRX-RADIO"), kSimOk);
    ASSERT_EQ(second.Open("ZRX-XPNDR"), kSimOk);
    // The console's quit reaches each open client as a quit message. Both can still close, and the
    // process exits with status 0.
    cockpit.Command("quit");
    EXPECT_TRUE(first.AwaitKind(sim::kRecvQuit));
    EXPECT_TRUE(second.AwaitKind(sim::kRecvQuit));
    EXPECT_EQ(first.Close(), kSimOk);
    EXPECT_EQ(second.Close(), kSimOk);
    EXPECT_EQ(cockpit.Quit(), 0);
}

// The event Open takes is signalled by the arrival of a message alone, with no call made to
// fetch it, and once more when the simulator goes away.
TEST_F(SimProcessTest, TheOpenEventIsSignalledWhenMessagesArriveAndWhenTheSimulatorIsLost) {
    PosixSimConnect sim(cockpit.SimAddress());
    // The adapter here is used without SimClient, so that Open can be given the wake event's
    // handle.
    std::unique_ptr<WakeEvent> wake = sim.CreateWakeEvent();
    ASSERT_TRUE(wake);
    SimHandle h = nullptr;
    ASSERT_EQ(sim.Open(&h, "ZRX-RADIO", nullptr, 0, wake->OpenHandle(), 0), kSimOk);
    ASSERT_EQ(sim.SubscribeToSystemEvent(h, 5, "SimStart"), kSimOk);
    // collected is never opened; it only lends its Collect storage to the dispatches below and,
    // with a null handle, closes nothing when destroyed.
    SimClient collected(cockpit.SimAddress());
    auto dispatch = [&] { return sim.CallDispatch(h, &SimClient::Collect, &collected); };
    // kinds gives the header ids collected so far and empties the list, so each check sees only
    // the messages of its own step.
    auto kinds = [&] {
        std::vector<std::uint32_t> ids;
        for (const auto& m : collected.received) {
            ids.push_back(DecodeSimHeader(m.data(), static_cast<std::uint32_t>(m.size()))->id);
        }
        collected.received.clear();
        return ids;
    };

    const auto limit = std::chrono::seconds(10);
    // The first signal comes from the Open message alone.
    EXPECT_TRUE(wake->Wait(limit));
    EXPECT_EQ(dispatch(), kSimOk);
    EXPECT_EQ(kinds(), std::vector<std::uint32_t>{sim::kRecvOpen});

    cockpit.Command("event SimStart");
    EXPECT_TRUE(wake->Wait(limit));
    EXPECT_EQ(dispatch(), kSimOk);
    EXPECT_EQ(kinds(), std::vector<std::uint32_t>{sim::kRecvEvent});

    // Killing the process signals the event once more; dispatch then reports the lost connection,
    // and Close still succeeds.
    cockpit.Kill();
    EXPECT_TRUE(wake->Wait(limit));
    EXPECT_EQ(dispatch(), kSimConnectionLost);
    EXPECT_EQ(sim.Close(h), kSimOk);
}

TEST(SimConnectionTest, OpenFailsWhereNoSimulatorListens) {
    for (const std::string& address :
         {std::string(), std::string("not an address"),
          "127.0.0.1:" + std::to_string(testing_support::UnusedPort())}) {
        SCOPED_TRACE(address);
        SimClient client(address);
        int placeholder;
        // handle is set non-null first, so the check below shows that a failed Open clears it.
        client.handle = &placeholder;
        EXPECT_LT(client.Open("ZRX-RADIO"), 0);
        EXPECT_EQ(client.handle, nullptr);
    }
}

TEST(SimConnectionTest, ALostSimulatorFailsTheCallsAndDeliversWhatCameBefore) {
    CockpitProcess cockpit({"--no-boards"});
    ASSERT_TRUE(cockpit.Started());
    SimClient client(cockpit.SimAddress());
    ASSERT_EQ(client.Open("ZRX-RADIO"), kSimOk);
    ASSERT_EQ(client.sim.SubscribeToSystemEvent(client.handle, 5, "SimStart"), kSimOk);
    cockpit.Command("event SimStart");
    // Waiting for the process's EVENT line makes sure the event was sent before the kill.
    ASSERT_NE(cockpit.WaitForLine("EVENT id=5"), "");
    // The event went out before this call's answer, so it has arrived once the call returns.
    ASSERT_EQ(client.sim.RequestSystemState(client.handle, 1, "Sim"), kSimOk);
    cockpit.Kill();
    // After the kill, messages that arrived before it are still delivered, even the Open message,
    // which was never dispatched. Await searches everything collected, so their order does not
    // matter here.
    EXPECT_TRUE(client.AwaitEvent(5, 0));
    EXPECT_TRUE(client.AwaitKind(sim::kRecvSystemState));
    EXPECT_TRUE(client.AwaitKind(sim::kRecvOpen));
    // Once the connection is lost, a transmit fails with a negative result, and so does a dispatch
    // once nothing is left to deliver.
    EXPECT_LT(client.sim.TransmitClientEvent(client.handle, 0, 1, 0, 1, 0x10), 0);
    EXPECT_LT(client.Dispatch(), 0);
    EXPECT_EQ(client.Close(), kSimOk);  // the handle is released all the same
    // After Close, handle is null, and a dispatch on it fails.
    EXPECT_LT(client.sim.CallDispatch(client.handle, &SimClient::Collect, &client), 0);
}

}  // namespace
}  // namespace zrx
