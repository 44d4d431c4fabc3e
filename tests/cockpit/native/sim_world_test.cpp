// The stand-in simulator's rules, in process: tuning, menus on one screen, exceptions for
// calls a simulator refuses, data requests by period and flags, and the command runner.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cockpit/commands.h"
#include "cockpit/sim_world.h"
#include "cockpit/tuning.h"
#include "runtime/sim_messages.h"

namespace zrx {
namespace cockpit {
namespace {

using A = SimArgument;

// Frequencies are in hertz. A fraction step moves by the band's channel spacing and wraps inside
// the same MHz without carrying, so 118.975 MHz up gives 118.000 MHz. A whole step moves by 1 MHz,
// keeps the fraction and wraps across the band, so 136.975 MHz up gives 118.975 MHz. From the
// cases, COM steps by 25 kHz between 118 and 136.975 MHz, and NAV steps by 50 kHz between 108 and
// 117.95 MHz.
TEST(TuningTest, KnobsStepWithinTheBand) {
    struct Case {
        const char* name;
        const Band* band;
        bool whole;
        int direction;
        std::int64_t from;
        std::int64_t to;
    };
    for (Case c : {
             Case{"COM fraction up", &kComBand, false, 1, 118000000, 118025000},
             Case{"COM fraction wraps in its MHz", &kComBand, false, 1, 118975000, 118000000},
             Case{"COM fraction down wraps", &kComBand, false, -1, 136000000, 136975000},
             Case{"COM off the grid", &kComBand, false, 1, 118010000, 118025000},
             Case{"COM whole up wraps", &kComBand, true, 1, 136975000, 118975000},
             Case{"COM whole down wraps", &kComBand, true, -1, 118500000, 136500000},
             Case{"NAV fraction up wraps", &kNavBand, false, 1, 117950000, 117000000},
             Case{"NAV fraction down", &kNavBand, false, -1, 110500000, 110450000},
             Case{"NAV whole up wraps", &kNavBand, true, 1, 117100000, 108100000},
             Case{"below the band", &kNavBand, true, 1, 0, 109000000},
         }) {
        SCOPED_TRACE(c.name);
        // Picks the whole or fraction stepper from the case, then compares its result to the
        // expected hertz value.
        EXPECT_EQ(c.whole ? StepWhole(*c.band, c.from, c.direction)
                          : StepFraction(*c.band, c.from, c.direction),
                  c.to);
    }
    double kHz = 0;
    // The decoder writes kilohertz through the pointer and returns true when every nibble it reads
    // is a decimal digit.
    EXPECT_TRUE(DecodeAdfBcd(0x03455000, &kHz));
    EXPECT_DOUBLE_EQ(kHz, 345.5);
    EXPECT_TRUE(DecodeAdfBcd(0x17999000, &kHz));
    EXPECT_DOUBLE_EQ(kHz, 1799.9);
    // A nibble of A is not a decimal digit, so decoding fails.
    EXPECT_FALSE(DecodeAdfBcd(0x0345A000, &kHz));
    EXPECT_TRUE(ValidSquawk(0x7700));
    // 0x1280 holds an 8 nibble and 0x11200 runs past four nibbles, and both are refused, while
    // 0x7700 is accepted.
    EXPECT_FALSE(ValidSquawk(0x1280));
    EXPECT_FALSE(ValidSquawk(0x11200));
}

// A world with clients whose deliveries are kept per client.
class WorldTest : public ::testing::Test {
  protected:
    // Connects a new client and sends Open under `name`. The deliveries Open causes are then
    // dropped, so each test sees only messages from its own later calls.
    ClientId Open(const std::string& name) {
        ClientId id = world.Connect();
        Call(id, SimOperation::Open,
             {A::Text(name.c_str()), A::Pointer(nullptr), A::Dword(0), A::Pointer(nullptr),
              A::Dword(0)});
        received[id].clear();
        return id;
    }
    // Each request gets the next sequence number. Tests compare an exception's sendId against
    // `sequence` right after the call that caused it.
    SimResult Call(ClientId id, SimOperation operation, std::vector<SimArgument> arguments) {
        SimWireRequest request;
        request.sequence = ++sequence;
        request.operation = operation;
        request.arguments = std::move(arguments);
        return world.Handle(id, request);
    }
    // Sends a Text request of the menu kind. `texts` is title, prompt and items separated by NULs,
    // and its byte count goes in both the count argument and the bytes argument.
    SimResult Menu(ClientId id, std::uint32_t eventId, const std::string& texts, float seconds) {
        return Call(id, SimOperation::Text,
                    {A::Dword(sim::kTextMenu), A::Float(seconds), A::Dword(eventId),
                     A::Dword(static_cast<std::uint32_t>(texts.size())),
                     A::Bytes(texts.data(), static_cast<std::uint32_t>(texts.size()))});
    }
    // (event id, data) of every event `id` received, taken.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> TakeEvents(ClientId id) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
        // Only messages that decode as events are kept.
        for (const auto& m : received[id]) {
            if (auto e = DecodeSimEvent(m.data(), static_cast<std::uint32_t>(m.size()))) {
                events.emplace_back(e->eventId, e->data);
            }
        }
        // This clears every delivery for the client, not only events, so messages of other kinds
        // are lost too. Exceptions and Data clear in the same way.
        received[id].clear();
        return events;
    }
    std::vector<SimException> Exceptions(ClientId id) {
        std::vector<SimException> exceptions;
        for (const auto& m : received[id]) {
            if (auto e = DecodeSimException(m.data(), static_cast<std::uint32_t>(m.size()))) {
                exceptions.push_back(*e);
            }
        }
        received[id].clear();
        return exceptions;
    }
    std::vector<SimObjectData> Data(ClientId id) {
        std::vector<SimObjectData> data;
        for (const auto& m : received[id]) {
            if (auto d = DecodeSimObjectData(m.data(), static_cast<std::uint32_t>(m.size()))) {
                data.push_back(*d);
            }
        }
        received[id].clear();
        return data;
    }

    // The raw messages delivered to each client, in arrival order.
    std::map<ClientId, std::vector<std::vector<std::uint8_t>>> received;
    std::vector<std::string> log;
    std::vector<std::string> story;
    // Members are built in the order they are declared, so `received`, `log` and `story` already
    // exist when the world is given these three callbacks. The first callback delivers to a
    // client, the second collects log lines and the third collects story lines.
    SimWorld world{{[this](ClientId id, const std::vector<std::uint8_t>& message) {
                        received[id].push_back(message);
                    },
                    [this](const std::string& line) { log.push_back(line); },
                    [this](const std::string& line) { story.push_back(line); }}};
    // Starts at 0, so a fixture's first request carries sequence 1.
    std::uint32_t sequence = 0;
};

using Events = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// At most one menu is shown at a time. A menu from another client is queued behind the shown one
// and is displayed when that one is answered or times out.
TEST_F(WorldTest, OneMenuIsOnScreenAndTheOthersWait) {
    ClientId radio = Open("ZRX-RADIO");
    ClientId relay = Open("SQUAWKRELAY");
    // The explicit length 23 keeps the embedded NULs: "Radio", "Type?", two items, then one more
    // NUL after the last terminator.
    ASSERT_EQ(Menu(radio, 8, std::string("Radio\0Type?\0COM1\0COM2\0\0", 23), 0), kSimOk);
    EXPECT_EQ(TakeEvents(radio), (Events{{8, sim::kMenuDisplayed}}));
    // The relay's menu has a 2 s timeout. It is only queued for now because the radio menu is on
    // screen.
    ASSERT_EQ(Menu(relay, 10, std::string("Relay\0Which?\0A\0", 15), 2.0f), kSimOk);
    EXPECT_EQ(TakeEvents(relay), (Events{{10, sim::kMenuQueued}}));
    // The same client and event id again: the menu on screen is replaced.
    ASSERT_EQ(Menu(radio, 8, std::string("Radio\0Type?\0NAV1\0", 17), 0), kSimOk);
    // Resending with the same client and event id first reports the old menu as replaced, then
    // reports the new one as displayed. No second queue entry is created.
    EXPECT_EQ(TakeEvents(radio), (Events{{8, sim::kMenuReplaced}, {8, sim::kMenuDisplayed}}));

    std::string error;
    // Item index 1 is out of range because the replacement menu lists only NAV1. The call returns
    // false.
    EXPECT_FALSE(world.AnswerMenu(1, &error));  // the new menu has one item
    EXPECT_TRUE(world.AnswerMenu(0, &error));
    // An answer reaches the client as its menu's event id, with the chosen item index as the data.
    EXPECT_EQ(TakeEvents(radio), (Events{{8, 0}}));
    // Once the radio menu is answered, the queued relay menu is displayed.
    EXPECT_EQ(TakeEvents(relay), (Events{{10, sim::kMenuDisplayed}}));
    EXPECT_EQ(world.MenuOnScreen(), "SQUAWKRELAY | Relay | Which? | A");

    // The timeout counts from the relay menu's display at time 0, so a tick at 1000 ms is too
    // early.
    world.Tick(1000);
    EXPECT_TRUE(TakeEvents(relay).empty());
    // At 2000 ms the 2 s timeout has run out, a timeout event goes out and nothing is left on
    // screen.
    world.Tick(2000);  // two seconds after it was shown at 0
    EXPECT_EQ(TakeEvents(relay), (Events{{10, sim::kMenuTimeout}}));
    EXPECT_EQ(world.MenuOnScreen(), "");

    // An answer given before the menu comes waits for it.
    EXPECT_TRUE(world.AnswerMenu(0, &error));
    ASSERT_EQ(Menu(relay, 10, std::string("Relay\0Which?\0A\0", 15), 0), kSimOk);
    // The answer given while no menu was shown is held. The next menu is displayed and answered at
    // once with item 0.
    EXPECT_EQ(TakeEvents(relay), (Events{{10, sim::kMenuDisplayed}, {10, 0}}));
}

// Calls the simulator refuses still return kSimOk. The refusal arrives afterwards as an exception
// message carrying the request's sequence number and the position, counted from 1, of the argument
// at fault.
TEST_F(WorldTest, CallsASimulatorRefusesRaiseExceptions) {
    ClientId client = Open("ZRX-RADIO");
    struct Case {
        const char* name;
        SimOperation operation;
        std::vector<SimArgument> arguments;
        std::uint32_t exception;
        std::uint32_t index;
    };
    // From the indexes: 2 points at a name or id in the second argument, 3 at the unit and 4 at
    // the data type.
    std::vector<Case> cases = {
        {"unknown variable",
         SimOperation::AddToDataDefinition,
         {A::Dword(0), A::Text("COM ACTIVE FREQ:1"), A::Text("Khz"), A::Dword(3), A::Float(0),
          A::Dword(2)},
         kExceptionNameUnrecognized,
         2},
        {"unit of another kind",
         SimOperation::AddToDataDefinition,
         {A::Dword(0), A::Text("LIGHT PANEL"), A::Text("Khz"), A::Dword(1), A::Float(0),
          A::Dword(1)},
         kExceptionNameUnrecognized,
         3},
        {"unknown data type",
         SimOperation::AddToDataDefinition,
         {A::Dword(0), A::Text("LIGHT PANEL"), A::Text("BOOL"), A::Dword(9), A::Float(0),
          A::Dword(1)},
         kExceptionError,
         4},
        {"request of no definition",
         SimOperation::RequestDataOnSimObject,
         {A::Dword(2), A::Dword(5), A::Dword(0), A::Dword(2), A::Dword(3), A::Dword(0), A::Dword(0),
          A::Dword(0)},
         kExceptionUnrecognizedId,
         2},
        {"unknown system event",
         SimOperation::SubscribeToSystemEvent,
         {A::Dword(5), A::Text("SimBegin")},
         kExceptionNameUnrecognized,
         2},
        {"unknown simulator event",
         SimOperation::MapClientEventToSimEvent,
         {A::Dword(11), A::Text("COM_RADIO_FRACTION_INC")},
         kExceptionNameUnrecognized,
         2},
        {"event not mapped",
         SimOperation::TransmitClientEvent,
         {A::Dword(0), A::Dword(12), A::Dword(0), A::Dword(1), A::Dword(0x10)},
         kExceptionUnrecognizedId,
         2},
        {"sub-item of no item",
         SimOperation::MenuAddSubItem,
         {A::Dword(4), A::Text("About..."), A::Dword(1), A::Dword(0)},
         kExceptionUnrecognizedId,
         1},
        {"unknown state",
         SimOperation::RequestSystemState,
         {A::Dword(1), A::Text("Weather")},
         kExceptionNameUnrecognized,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(client, c.operation, c.arguments), kSimOk);
        std::vector<SimException> exceptions = Exceptions(client);
        // Exactly one exception is expected per refused call. Exceptions also clears the
        // deliveries, so cases don't leak into each other.
        ASSERT_EQ(exceptions.size(), 1u);
        EXPECT_EQ(exceptions[0].exception, c.exception);
        EXPECT_EQ(exceptions[0].sendId, sequence);
        EXPECT_EQ(exceptions[0].index, c.index);
    }
    // Event names match regardless of case: the lower-case spelling of a known event is accepted,
    // while the long spelling "COM_RADIO_FRACTION_INC" is not known.
    ASSERT_EQ(Call(client, SimOperation::MapClientEventToSimEvent,
                   {A::Dword(11), A::Text("com_radio_fract_inc")}),
              kSimOk);
    EXPECT_TRUE(Exceptions(client).empty());
    // Client event 11 is already mapped by the previous call, so mapping it again is refused as a
    // duplicate id.
    Call(client, SimOperation::MapClientEventToSimEvent, {A::Dword(11), A::Text("ZRX.Other")});
    std::vector<SimException> duplicate = Exceptions(client);
    ASSERT_EQ(duplicate.size(), 1u);
    EXPECT_EQ(duplicate[0].exception, kExceptionEventIdDuplicate);

    ClientId unopened = world.Connect();
    // A client that never sent Open gets a failing result from the call itself, not an exception
    // message.
    EXPECT_LT(Call(unopened, SimOperation::MenuDeleteItem, {A::Dword(0)}), 0);
}

// Two variables in one definition are each read in the unit and data type they were added with.
// Requests reply on their own period, up to their limit, tagged or by position.
TEST_F(WorldTest, DataRequestsFollowTheirPeriodFlagsAndUnits) {
    ClientId client = Open("PANEL");
    // The variable name is matched regardless of case. Data type 3 is read back as a float in MHz.
    Call(client, SimOperation::AddToDataDefinition,
         {A::Dword(1), A::Text("com active frequency:1"), A::Text("MHz"), A::Dword(3), A::Float(0),
          A::Dword(7)});
    // Data type 1 is read back as a 32-bit integer in kHz.
    Call(client, SimOperation::AddToDataDefinition,
         {A::Dword(1), A::Text("NAV ACTIVE FREQUENCY:1"), A::Text("Khz"), A::Dword(1), A::Float(0),
          A::Dword(8)});
    // Untagged, every frame, at most two replies.
    Call(client, SimOperation::RequestDataOnSimObject,
         {A::Dword(4), A::Dword(1), A::Dword(0), A::Dword(2), A::Dword(0), A::Dword(0), A::Dword(0),
          A::Dword(2)});
    // Tagged, once.
    Call(client, SimOperation::RequestDataOnSimObject,
         {A::Dword(5), A::Dword(1), A::Dword(0), A::Dword(1), A::Dword(2), A::Dword(0), A::Dword(0),
          A::Dword(0)});
    std::vector<SimObjectData> replies;
    // Ticks the world once per frame for just under 200 ms and collects every data message it
    // produces.
    for (std::uint64_t now = 0; now < 200; now += kFrameMs) {
        world.Tick(now);
        for (SimObjectData& data : Data(client)) {
            replies.push_back(data);
        }
    }
    // The every-frame request stops at its limit of two replies, and the once request replies one
    // time, for three in all.
    ASSERT_EQ(replies.size(), 3u);
    std::map<std::uint32_t, int> perRequest;
    for (const SimObjectData& reply : replies) {
        ++perRequest[reply.requestId];
        ASSERT_EQ(reply.data.size(), 2u);
        EXPECT_FLOAT_EQ(reply.data[0].AsFloat32(), 121.5f);  // MHz
        EXPECT_EQ(reply.data[1].AsInt32(), 110500);
        if (reply.requestId == 5) {
            // A tagged reply labels each value with the datum id it was added under, 7 for COM.
            EXPECT_EQ(reply.data[0].id, 7u);
        } else {
            EXPECT_EQ(reply.data[1].id, 1u);  // untagged: positions
        }
    }
    // Confirms the split: request 4 answered twice, request 5 once.
    EXPECT_EQ(perRequest, (std::map<std::uint32_t, int>{{4, 2}, {5, 1}}));
}

// What the panel view tells a person: in plain words and units, not the record's numbers.
TEST_F(WorldTest, TheStoryTellsWhatHappensAsAPilotReadsIt) {
    // Mapping calls add no story lines. Open, transmitted events, the menu, the answer and Close
    // each add lines, and a variable change is indented under the event that caused it.
    ClientId client = Open("ZRX-RADIO");
    Call(client, SimOperation::MapClientEventToSimEvent,
         {A::Dword(10), A::Text("COM_RADIO_FRACT_INC")});
    Call(client, SimOperation::MapClientEventToSimEvent,
         {A::Dword(11), A::Text("ADF_COMPLETE_SET")});
    Call(client, SimOperation::TransmitClientEvent,
         {A::Dword(0), A::Dword(10), A::Dword(0), A::Dword(1), A::Dword(0x10)});
    Call(client, SimOperation::TransmitClientEvent,
         {A::Dword(0), A::Dword(11), A::Dword(0x03455000), A::Dword(1), A::Dword(0x10)});
    ASSERT_EQ(Menu(client, 8, std::string("Radio\0Type?\0COM1\0COM2\0\0", 23), 0), kSimOk);
    std::string error;
    // Choosing item 1 is told as "[1] COM2".
    ASSERT_TRUE(world.AnswerMenu(1, &error)) << error;
    Call(client, SimOperation::Close, {});
    EXPECT_EQ(story,
              (std::vector<std::string>{
                  "ZRX-RADIO connected",
                  "ZRX-RADIO sends COM_RADIO_FRACT_INC",
                  "  COM STANDBY FREQUENCY:1: 118.000 MHz -> 118.025 MHz",
                  "ZRX-RADIO sends ADF_COMPLETE_SET 0x03455000",
                  "  ADF ACTIVE FREQUENCY:1: 350.0 kHz -> 345.5 kHz",
                  "ZRX-RADIO shows a menu:\n    Radio\n    Type?\n      [0] COM1\n      [1] COM2",
                  "menu answered: [1] COM2",
                  "ZRX-RADIO disconnected",
              }));
}

// Each event is mapped under a fresh client id and transmitted, then the variable it drives is
// read back in the form GetVariable returns, such as kHz for COM and the raw code for the
// transponder.
TEST_F(WorldTest, RadioEventsSetTheirVariables) {
    ClientId client = Open("ZRX-RADIO");
    struct Case {
        const char* event;
        std::uint32_t data;
        const char* variable;
        double value;
    };
    for (Case c : {Case{"ADF_COMPLETE_SET", 0x03455000, "ADF ACTIVE FREQUENCY:1", 345.5},
                   Case{"ADF2_COMPLETE_SET", 0x17999000, "ADF ACTIVE FREQUENCY:2", 1799.9},
                   Case{"ADF_COMPLETE_SET", 0x0345F000, "ADF ACTIVE FREQUENCY:1", 345.5},
                   Case{"XPNDR_SET", 0x7700, "TRANSPONDER CODE:1", 0x7700},
                   Case{"XPNDR_SET", 0x8800, "TRANSPONDER CODE:1", 0x7700},
                   Case{"COM_STBY_RADIO_SWAP", 0, "COM ACTIVE FREQUENCY:1", 118000},
                   Case{"NAV2_RADIO_WHOLE_DEC", 0, "NAV STANDBY FREQUENCY:2", 108200},
                   Case{"TOGGLE_AVIONICS_MASTER", 0, "AVIONICS MASTER SWITCH", 0}}) {
        SCOPED_TRACE(std::string(c.event) + " " + std::to_string(c.data));
        // `sequence` grows with every Call, so sequence + 100 is a client event id no earlier case
        // has mapped. Reusing an id would raise a duplicate-id exception.
        std::uint32_t id = sequence + 100;
        Call(client, SimOperation::MapClientEventToSimEvent, {A::Dword(id), A::Text(c.event)});
        Call(client, SimOperation::TransmitClientEvent,
             {A::Dword(0), A::Dword(id), A::Dword(c.data), A::Dword(1), A::Dword(0x10)});
        EXPECT_TRUE(Exceptions(client).empty());
        double value = 0;
        ASSERT_TRUE(world.GetVariable(c.variable, &value));
        EXPECT_NEAR(value, c.value, 1e-6);
    }
}

// A script runs its lines in order until a wait. A timed wait sets the wake time. A wait for a
// call gives up once the `limit` in milliseconds has passed, and failing that wait marks the
// script failed.
TEST(CommandRunnerTest, WaitsHoldTheScriptAndAFailedWaitEndsIt) {
    std::vector<std::string> said;
    // With no callbacks, the world's deliveries, log and story are not collected by this test.
    SimWorld world({nullptr, nullptr, nullptr});
    Cockpit cockpit(world, nullptr, [&](const std::string& line) { said.push_back(line); });
    CommandRunner script("test.sim", cockpit, true);
    for (const char* line : {"# a comment", "limit 100", "set LIGHT PANEL = 0", "wait 50",
                             "echo after the pause", "wait call SimConnect_Close", "echo never"}) {
        script.Add(line);
    }
    // At time 0 the comment is skipped, the limit and the set take effect, and the script stops at
    // "wait 50".
    script.Step(0);
    double value = 1;
    ASSERT_TRUE(world.GetVariable("LIGHT PANEL", &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(script.WakeAt(), 50u);
    EXPECT_TRUE(said.empty());
    // At 50 ms the echo runs and the script starts waiting for SimConnect_Close, with the 100 ms
    // limit counted from here.
    script.Step(50);
    EXPECT_EQ(said, (std::vector<std::string>{"after the pause"}));
    script.Step(149);
    EXPECT_FALSE(script.Failed());
    // 150 ms is 50 plus the 100 ms limit, so the wait gives up at this step and not at 149.
    script.Step(150);
    EXPECT_TRUE(script.Failed());
    // The failure names the script and the line's position, counted from 1 including the comment
    // line.
    EXPECT_EQ(said.back(), "test.sim:6: gave up waiting for call SimConnect_Close");

    // The console is built with false. As checked below, lines that cannot be carried out don't
    // mark it failed, and the lines after them still run in the same step.
    CommandRunner console("console", cockpit, false);
    console.Add("press 0000082E 1");  // no boards hosted
    console.Add("set = 3");
    console.Add("get LIGHT PANEL");
    console.Step(0);
    EXPECT_FALSE(console.Failed());
    // "get" answers with the value the earlier script set.
    EXPECT_EQ(said.back(), "LIGHT PANEL = 0");
}

}  // namespace
}  // namespace cockpit
}  // namespace zrx
