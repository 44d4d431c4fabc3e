/*
 * Tests RunModule, which guards one instance per module with a named mutex, reads or migrates the
 * settings, opens the log, opens SimConnect with retries, runs the module's steps in a fixed order
 * around a dispatch loop, and tears everything down. ModuleFrameTest adds two helpers to the
 * shared fixture: a hook numbering each CallDispatch, and steps that record and log their own
 * names. LostConnectionTest scripts what each poll answers. Each test drives the shared sim,
 * clock, shell and kernel objects, calls RunModule, and then checks exit codes, recorded calls,
 * sleeps, log lines and the settings file.
 */
#include "runtime/module_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "runtime/sim_messages.h"
#include "tests/runtime/frame_fixture.h"

namespace zrx {
namespace {

using Strings = std::vector<std::string>;

// Fixture with the dispatch counter and the logging steps; `called` collects the step names across
// one RunModule call.
class ModuleFrameTest : public FrameFixture {
  protected:
    // `at` runs after each CallDispatch, on the loop's thread, with its number (from 1).
    void OnEveryDispatch(std::function<void(int number)> at) {
        // The count sits in a shared_ptr so the non-mutable lambda can still increment it, and
        // every copy of the hook shares one counter.
        auto count = std::make_shared<int>(0);
        sim.SetCallHook([count, at = std::move(at)](const SimCall& call) {
            // Only dispatch calls are counted; Open, Close and the rest pass through. The
            // pre-increment makes the first dispatch number 1.
            if (call.operation == "SimConnect_CallDispatch") {
                at(++*count);
            }
        });
    }
    // Steps that log their own names, so their place among the frame's lines shows.
    ModuleSteps LoggingSteps() {
        ModuleSteps steps;
        // Factory: given a name, it returns a step that captures it. The names passed are string
        // literals, so the captured pointers stay valid for the whole run.
        auto step = [this](const char* name) {
            return [this, name](ModuleContext& context) {
                // The name goes into `called` to check the order of the steps, and into the log to
                // check where each step falls among the frame's own lines.
                called.push_back(name);
                context.Log("[step %s]", name);
            };
        };
        // The link steps log as "SetUp" and "TearDown", the names the expected lists use.
        // onSimConnectMessage is left empty here.
        steps.buildKeyMaps = step("BuildKeyMaps");
        steps.startBoardWatch = step("StartBoardWatch");
        steps.setUpSimulatorLink = step("SetUp");
        steps.tearDownSimulatorLink = step("TearDown");
        steps.releaseBoards = step("ReleaseBoards");
        steps.stopBoardWatch = step("StopBoardWatch");
        return steps;
    }

    // Step names in the order they ran; a test that runs several modules clears it between runs.
    Strings called;
};

TEST_F(ModuleFrameTest, WholeRunRetriesThenRunsTheStepsInOrderAndEndsOnQuit) {
    shell.SetFileVersionResource(std::string("1, 9, 18, 0"));
    PutSettings("ZRX-RADIO", "[Misc]\r\nDebug=1\r\n");
    // The first two opens fail, so the frame sleeps 2000 ms after each and the third succeeds:
    // three Open calls and the sleeps {2000, 2000}.
    sim.FailOpen(2);

    EXPECT_EQ(RunModule(kRadioModule, LoggingSteps(), "", platform), 0);

    EXPECT_EQ(clock.Sleeps(), (std::vector<unsigned>{2000, 2000}));
    ASSERT_EQ(sim.CountOf("SimConnect_Open"), 3u);
    // The successful Open, index 2, passes the module name as the client name.
    EXPECT_EQ(sim.CallsOf("SimConnect_Open")[2].strings, Strings{"ZRX-RADIO"});
    EXPECT_EQ(sim.CallsOf("SimConnect_Open")[2].dwords, (std::vector<std::uint32_t>{0, 0}));
    // The second pointer argument of Open is the event the connection signals when a message is
    // waiting.
    EXPECT_NE(sim.CallsOf("SimConnect_Open")[2].pointers[1], nullptr) << "an event to signal";
    EXPECT_EQ(sim.CountOf("SimConnect_Close"), 1u);
    EXPECT_FALSE(sim.IsOpen());
    EXPECT_EQ(called, (Strings{"BuildKeyMaps", "StartBoardWatch", "SetUp", "TearDown",
                               "ReleaseBoards", "StopBoardWatch"}));
    // Each frame line comes directly before the step it announces, so the frame logs first and
    // then calls the step.
    EXPECT_EQ(Messages("ZRX-RADIO"), (Strings{
                                         "Version: 1.9.18.0",
                                         "Opening SimConnect",
                                         "Creating key maps",
                                         "[step BuildKeyMaps]",
                                         "Setting up change monitor",
                                         "[step StartBoardWatch]",
                                         "Starting to process simulator data",
                                         "[step SetUp]",
                                         "Starting processing dispatch messages",
                                         "SimConnect Version: 10.0.61259.0",
                                         "Simulator Version: 10.0.61259.0",
                                         "SimConenct requested a quit.",
                                         "Done processing events (quit signaled)",
                                         "[step TearDown]",
                                         "Cleaning up the controllers",
                                         "[step ReleaseBoards]",
                                         "Closing change monitor",
                                         "[step StopBoardWatch]",
                                         "Disconnecting from SimConnect",
                                         "Exiting process",
                                     }));
    // Every line comes from one of two sources: Disclosure lines at level 1 and the module's own
    // lines at level 0.
    for (const auto& line : Log("ZRX-RADIO")) {
        EXPECT_EQ(line.level, line.source == "Disclosure" ? 1 : 0) << line.message;
        EXPECT_TRUE(line.source == "Disclosure" || line.source == "ZRX-RADIO") << line.source;
    }
    // The 20 is the number of messages listed above; the 27 is the rest of the log.
    EXPECT_EQ(Log("ZRX-RADIO").size(), 27u + 20u);
    // Debug keeps the value it was given, Version is written as 3, and the missing
    // ExitOnConnectError is added as 0.
    EXPECT_EQ(Setting("ZRX-RADIO", "Misc", "Debug"), 1);
    EXPECT_EQ(Setting("ZRX-RADIO", "Config", "Version"), 3);
    EXPECT_EQ(Setting("ZRX-RADIO", "Config", "ExitOnConnectError"), 0);
    EXPECT_FALSE(kernel.Exists(kRadioModule.mutexName)) << "the guard is released at the end";
}

// A simulator that dies without its quit message: the module ends as on quit (tear-down,
// boards released, guard given back), so the simulator's next start of it is not refused.
// `results` is what each poll answers, the last one for every poll after.
class LostConnectionTest : public ModuleFrameTest {
  protected:
    // Poll k answers results[k-1], and the last entry repeats. Example: with {ok, ok, lost}, the
    // first result is set before the run, dispatch 1 sets results[1] and dispatch 2 sets
    // results[2], so the third poll answers "lost".
    void Run(std::vector<SimResult> results, unsigned msPerPoll) {
        PutSettings("ZRX-RADIO", "[Misc]\r\nDebug=1\r\n");
        OnEveryDispatch([this, results, msPerPoll](int number) {
            // Each poll advances the test clock by msPerPoll, so the frame's two-second limit is
            // measured in simulated time.
            clock.SleepMs(msPerPoll);
            polls = static_cast<std::size_t>(number);  // the next poll answers results[polls]
            // The min clamps the index, so every poll after the last scripted one gets the final
            // result again.
            sim.SetResult("SimConnect_CallDispatch", results[std::min(polls, results.size() - 1)]);
        });
        sim.SetResult("SimConnect_CallDispatch", results[0]);
        exitCode = RunModule(kRadioModule, LoggingSteps(), "", platform);
    }
    // Messages from the SetUp step to the end. If that line is missing, find returns end and the
    // tail is empty.
    Strings Tail() {
        Strings messages = Messages("ZRX-RADIO");
        auto from = std::find(messages.begin(), messages.end(), "[step SetUp]");
        return Strings(from, messages.end());
    }

    std::size_t polls = 0;
    // Stays -2 unless Run has finished.
    int exitCode = -2;
};

// A connection-lost result ends the run on the very poll that returns it, with no grace period:
// three dispatches in all.
TEST_F(LostConnectionTest, BrokenPipeEndsAtOnce) {
    Run({kSimOk, kSimOk, kSimConnectionLost}, 10);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(sim.CountOf("SimConnect_CallDispatch"), 3u);
    EXPECT_EQ(Tail(),
              (Strings{"[step SetUp]", "Starting processing dispatch messages",
                       "SimConnect Version: 10.0.61259.0", "Simulator Version: 10.0.61259.0",
                       "Connection to the simulator lost (0x8007006D): ending as on quit",
                       "[step TearDown]", "Cleaning up the controllers", "[step ReleaseBoards]",
                       "Closing change monitor", "[step StopBoardWatch]",
                       "Disconnecting from SimConnect", "Exiting process"}));
    EXPECT_FALSE(kernel.Exists(kRadioModule.mutexName));
}

// At 100 ms per poll, the ten failures span 900 ms, under the limit. After the success, failure k
// comes (k-1)*100 ms after the first failure, so failure 21 is at 2000 ms and ends the run.
TEST_F(LostConnectionTest, OtherFailuresEndAfterTwoSecondsWithoutASuccessfulPoll) {
    // Ten failed polls (1 s), one that succeeds, then failures for good: the count starts
    // again at the success, and the run ends on the poll 2 s after the next first failure.
    std::vector<SimResult> results(3, kSimOk);
    results.insert(results.end(), 10, kSimFail);
    results.push_back(kSimOk);
    results.push_back(kSimFail);
    Run(results, 100);
    EXPECT_EQ(exitCode, 0);
    // That gives 3 + 10 + 1 + 21 = 35 dispatches.
    EXPECT_EQ(sim.CountOf("SimConnect_CallDispatch"), 3u + 10u + 1u + 21u);
    Strings tail = Tail();
    EXPECT_NE(std::find(tail.begin(), tail.end(),
                        "Connection to the simulator lost (0x80004005): ending as on quit"),
              tail.end());
    // The run ends as if the simulator had quit, but without the quit-signaled line, so the two
    // endings stay apart in the log.
    EXPECT_EQ(std::find(tail.begin(), tail.end(), "Done processing events (quit signaled)"),
              tail.end());
    EXPECT_EQ(called, (Strings{"BuildKeyMaps", "StartBoardWatch", "SetUp", "TearDown",
                               "ReleaseBoards", "StopBoardWatch"}));
    EXPECT_FALSE(kernel.Exists(kRadioModule.mutexName));
}

// Each case lists which of the frame's variations its identity should show: the key-map step, the
// wording of the polling and closing lines, and whether Version is written.
TEST_F(ModuleFrameTest, IdentitiesDifferInKeyMapsLinesAndSettingsVersion) {
    struct Case {
        const ModuleIdentity* identity;
        bool keyMaps;
        const char* polling;
        const char* closing;
        bool version;
    };
    const Case cases[] = {
        {&kRadioModule, true, "Starting processing dispatch messages", "Closing change monitor",
         true},
        {&kMultiRadioModule, true, "Processing events...", "Closign change monitor", false},
        {&kTransponderModule, false, "Starting processing dispatch messages",
         "Closing change monitor", false},
    };
    for (const Case& c : cases) {
        // Labels any failure with the module it came from.
        SCOPED_TRACE(c.identity->name);
        // The fixture persists across the loop, so the previous case's step names are cleared
        // first.
        called.clear();
        PutSettings(c.identity->name, "[Misc]\r\nDebug=1\r\n");
        EXPECT_EQ(RunModule(*c.identity, LoggingSteps(), "", platform), 0);

        Strings messages = Messages(c.identity->name);
        auto has = [&](const std::string& text) {
            return std::find(messages.begin(), messages.end(), text) != messages.end();
        };
        EXPECT_EQ(has("Creating key maps"), c.keyMaps);
        EXPECT_EQ(has("[step BuildKeyMaps]"), c.keyMaps);
        EXPECT_TRUE(has(c.polling));
        EXPECT_TRUE(has(c.closing));
        EXPECT_EQ(Setting(c.identity->name, "Config", "Version"), c.version ? 3 : -999);
        // The last Open is this run's, and its client name is the identity's name.
        EXPECT_EQ(sim.CallsOf("SimConnect_Open").back().strings, Strings{c.identity->name});
        // The first log line is a Disclosure line and the last is the module's own.
        EXPECT_EQ(Log(c.identity->name).front().source, "Disclosure");
        EXPECT_EQ(Log(c.identity->name).back().source, c.identity->name);
    }
}

// A mutex held by another process under the module's name makes RunModule return 1 before doing
// anything else.
TEST_F(ModuleFrameTest, SecondInstanceEndsWithOneAndTouchesNothing) {
    MemoryNamedObjects otherProcess(kernel);
    CreateResult created;
    // `held` keeps the mutex open and owned (the true argument) for the whole run.
    auto held = otherProcess.OpenOrCreateMutex(kRadioModule.mutexName, true, &created);
    ASSERT_EQ(created, CreateResult::Created);
    PutSettings("ZRX-RADIO", "[Misc]\r\nDebug=1\r\n");

    EXPECT_EQ(RunModule(kRadioModule, LoggingSteps(), "", platform), 1);

    // No log file exists even though Debug=1, so the guard is checked before the log is opened;
    // the settings file is left unchanged too.
    EXPECT_FALSE(shell.GetFile(LogPath("ZRX-RADIO")).has_value());
    EXPECT_EQ(shell.GetFile(SettingsPath("ZRX-RADIO")), "[Misc]\r\nDebug=1\r\n");
    EXPECT_TRUE(sim.Calls().empty());
    EXPECT_TRUE(called.empty());
    EXPECT_TRUE(shell.MessageBoxes().empty());
    // The mutex still exists because the other process holds it.
    EXPECT_TRUE(kernel.Exists(kRadioModule.mutexName));
}

// A name taken by an object of another kind (or by a mutex this process may not open, as an
// elevated first instance's) is as good as a running instance: two would fight over boards.
TEST_F(ModuleFrameTest, NameTakenByAnotherKindOfObjectAlsoEndsWithOne) {
    // An event rather than a mutex holds the name; the frame still refuses to run and returns 1.
    MemoryNamedObjects otherProcess(kernel);
    auto event = otherProcess.OpenOrCreateEvent(kRadioModule.mutexName, false, false);
    ASSERT_TRUE(event);
    EXPECT_EQ(RunModule(kRadioModule, LoggingSteps(), "", platform), 1);
    EXPECT_TRUE(sim.Calls().empty());
    EXPECT_TRUE(called.empty());
}

TEST_F(ModuleFrameTest, MissingKeysAreWrittenAsZeroAndOnlyOneTurnsTheLogOn) {
    // No settings file at all.
    EXPECT_EQ(RunModule(kTransponderModule, ModuleSteps(), "", platform), 0);
    // With no settings file, the missing keys are created with the value 0, and the log stays off.
    EXPECT_EQ(Setting("ZRX-XPNDR", "Misc", "Debug"), 0);
    EXPECT_EQ(Setting("ZRX-XPNDR", "Config", "ExitOnConnectError"), 0);
    EXPECT_FALSE(shell.GetFile(LogPath("ZRX-XPNDR")).has_value());

    // Debug = 2 stays as it is and keeps the log off.
    PutSettings("ZRX-MULTIRADIO", "[Misc]\r\nDebug=2\r\n");
    EXPECT_EQ(RunModule(kMultiRadioModule, ModuleSteps(), "", platform), 0);
    EXPECT_EQ(Setting("ZRX-MULTIRADIO", "Misc", "Debug"), 2);
    EXPECT_EQ(Setting("ZRX-MULTIRADIO", "Config", "ExitOnConnectError"), 0);
    EXPECT_FALSE(shell.GetFile(LogPath("ZRX-MULTIRADIO")).has_value());
    EXPECT_TRUE(shell.MessageBoxes().empty());
}

// With ExitOnConnectError=1, one failed Open ends the run: no retry sleep, one error box captioned
// with the module name, and exit code 0.
TEST_F(ModuleFrameTest, GivingUpOnTheConnectionShowsAndLogsTheCodeAndEndsWithZero) {
    PutSettings("ZRX-MULTIRADIO", "[Misc]\r\nDebug=1\r\n[Config]\r\nExitOnConnectError=1\r\n");
    // The failure code is shown in both the box and the log as 0x80004005.
    sim.SetResult("SimConnect_Open", static_cast<SimResult>(0x80004005u));

    EXPECT_EQ(RunModule(kMultiRadioModule, LoggingSteps(), "", platform), 0);

    const std::string text =
        "Unable to open a connection to Flight Simulator via the SimConnect interface "
        "(0x80004005).\n";
    ASSERT_EQ(shell.MessageBoxes().size(), 1u);
    EXPECT_EQ(shell.MessageBoxes()[0].text, text);
    EXPECT_EQ(shell.MessageBoxes()[0].caption, "ZRX-MULTIRADIO");
    EXPECT_EQ(shell.MessageBoxes()[0].icon, MessageBoxIcon::Error);
    // The log line is the box text without its trailing newline. "Version: N/A" appears because no
    // version resource is set in this test.
    EXPECT_EQ(Messages("ZRX-MULTIRADIO"),
              (Strings{"Version: N/A", "Opening SimConnect", text.substr(0, text.size() - 1),
                       "Exiting process"}));
    EXPECT_EQ(sim.CountOf("SimConnect_Open"), 1u);
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_TRUE(called.empty());
}

TEST_F(ModuleFrameTest, RetryingWithoutEndLogsNothingWhileItWaits) {
    PutSettings("ZRX-RADIO", "[Misc]\r\nDebug=1\r\n");
    // Thirty failed opens give thirty 2000 ms sleeps.
    sim.FailOpen(30);
    EXPECT_EQ(RunModule(kRadioModule, ModuleSteps(), "", platform), 0);
    EXPECT_EQ(clock.Sleeps(), std::vector<unsigned>(30, 2000));
    Strings messages = Messages("ZRX-RADIO");
    ASSERT_GE(messages.size(), 3u);
    // Nothing is logged between "Opening SimConnect" and "Creating key maps", so the retries are
    // silent.
    EXPECT_EQ(messages[1], "Opening SimConnect");
    EXPECT_EQ(messages[2], "Creating key maps");
    EXPECT_TRUE(shell.MessageBoxes().empty());
}

TEST_F(ModuleFrameTest, LegacySettingsMoveInOnlyWhenThereIsNoSettingsFile) {
    // The legacy file sits in its own folder under the app-data folder, named after the module.
    const std::string legacy = std::string(kAppData) + "\\Skelmar\\ZRX-RADIO\\ZRX-RADIO.INI";
    const std::string legacyText = "[Misc]\r\nDebug=2\r\n[Config]\r\n0A0B0C0D=4\r\n";

    shell.PutFile(legacy, legacyText);
    EXPECT_EQ(RunModule(kRadioModule, ModuleSteps(), "", platform), 0);
    // The legacy file is moved, not copied: it is gone from its old place, and its keys, including
    // the unknown 0A0B0C0D=4, now live in the settings file with Version=3 added.
    EXPECT_FALSE(shell.GetFile(legacy).has_value());
    EXPECT_EQ(Setting("ZRX-RADIO", "Misc", "Debug"), 2);
    EXPECT_EQ(Setting("ZRX-RADIO", "Config", "0A0B0C0D"), 4);
    EXPECT_EQ(Setting("ZRX-RADIO", "Config", "Version"), 3);

    // A settings file exists now: a legacy file that turns up again stays where it is.
    shell.PutFile(legacy, "[Misc]\r\nDebug=1\r\n");
    EXPECT_EQ(RunModule(kRadioModule, ModuleSteps(), "", platform), 0);
    EXPECT_EQ(shell.GetFile(legacy), "[Misc]\r\nDebug=1\r\n");
    // Debug is still 2, from the first migration, rather than the legacy file's new 1.
    EXPECT_EQ(Setting("ZRX-RADIO", "Misc", "Debug"), 2);

    // Even a settings file without a Version key is never replaced.
    PutSettings("ZRX-RADIO", "[Misc]\r\nDebug=0\r\n");
    EXPECT_EQ(RunModule(kRadioModule, ModuleSteps(), "", platform), 0);
    EXPECT_EQ(shell.GetFile(legacy), "[Misc]\r\nDebug=1\r\n");
    EXPECT_EQ(Setting("ZRX-RADIO", "Misc", "Debug"), 0);

    // The other modules never look for a legacy file.
    shell.PutFile(std::string(kAppData) + "\\Skelmar\\ZRX-RADIO\\ZRX-XPNDR.INI", "[Misc]\r\n");
    EXPECT_EQ(RunModule(kTransponderModule, ModuleSteps(), "", platform), 0);
    EXPECT_TRUE(
        shell.GetFile(std::string(kAppData) + "\\Skelmar\\ZRX-RADIO\\ZRX-XPNDR.INI").has_value());
}

TEST_F(ModuleFrameTest, PathsLongerThanTheLimitAreNotCutButLeftUnusedAndReported) {
    // The settings path is the folder, "\Korbane Limited\FSX Modules" and "\ZRX-RADIO.INI".
    const std::size_t fixed = std::string("\\Korbane Limited\\FSX Modules\\ZRX-RADIO.INI").size();
    // Runs once at the limit and once a single character over it.
    for (std::size_t total : {kMaxModulePathChars, kMaxModulePathChars + 1}) {
        SCOPED_TRACE(total);
        MemoryShell localShell;
        MemoryProfile localProfile(localShell);
        std::string appData = "C:\\" + std::string(total - fixed - 3, 'a');
        localShell.SetAppDataFolder(appData);
        std::string folder = appData + "\\Korbane Limited\\FSX Modules";
        localShell.CreateFolders(folder);
        localShell.PutFile(folder + "\\ZRX-RADIO.INI", "[Misc]\r\nDebug=1\r\n");
        // A copy of the platform with its own shell and profile, so the long folder affects only
        // this loop. The sim is still shared across iterations.
        Platform local = platform;
        local.shell = &localShell;
        local.profile = &localProfile;

        EXPECT_EQ(RunModule(kRadioModule, ModuleSteps(), "", local), 0);

        bool fits = total <= kMaxModulePathChars;
        std::string settings = localShell.GetFile(folder + "\\ZRX-RADIO.INI").value_or("");
        // Version=3 is written only when the path fits; otherwise the file keeps only what was put
        // there.
        EXPECT_EQ(settings.find("Version=3") != std::string::npos, fits) << settings;
        EXPECT_EQ(localShell.GetFile(folder + "\\ZRX-RADIO.LOG").has_value(), fits);
        // Nothing was written under a shortened name either.
        if (!fits) {
            // The path cut at the limit must not exist, so the frame truncated nothing.
            std::string cut = (folder + "\\ZRX-RADIO.INI").substr(0, kMaxModulePathChars);
            EXPECT_FALSE(localShell.GetFile(cut).has_value());
        }
        Strings debug = localShell.DebugOutputs();
        if (fits) {
            EXPECT_TRUE(debug.empty());
        } else {
            // Over the limit there are two debug outputs: the first names the settings path in
            // full, the second is about the log path.
            ASSERT_EQ(debug.size(), 2u);
            EXPECT_NE(debug[0].find("ZRX-RADIO: the settings path is longer than 519 characters"),
                      std::string::npos)
                << debug[0];
            EXPECT_NE(debug[0].find(folder + "\\ZRX-RADIO.INI"), std::string::npos);
            EXPECT_NE(debug[1].find("the log path is longer than 519 characters"),
                      std::string::npos)
                << debug[1];
        }
        // The sim is shared, so the Close count reaches 2 on the second pass; the module ran even
        // with paths it could not use.
        EXPECT_EQ(sim.CountOf("SimConnect_Close"), fits ? 1u : 2u) << "the module still runs";
    }
}

TEST_F(ModuleFrameTest, UnwritableModuleFolderLeavesTheDefaultsInUse) {
    // With the module folder uncreatable, no settings file is written, the run still completes,
    // and no box appears.
    shell.FailFolderCreation(kModuleFolder);
    EXPECT_EQ(RunModule(kRadioModule, ModuleSteps(), "", platform), 0);
    EXPECT_FALSE(shell.GetFile(SettingsPath("ZRX-RADIO")).has_value());
    EXPECT_EQ(sim.CountOf("SimConnect_Close"), 1u);
    EXPECT_TRUE(shell.MessageBoxes().empty());
}

TEST_F(ModuleFrameTest, FrameHandlesExceptionsAndUnknownKindsAndHandsTheRestToTheModule) {
    PutSettings("ZRX-XPNDR", "[Misc]\r\nDebug=1\r\n");
    std::vector<std::uint32_t> handedOver;
    ModuleSteps steps;
    // The module records every id it is given and claims only events as handled by returning true.
    steps.onSimConnectMessage = [&](ModuleContext&, const ReceivedMessage& message) {
        handedOver.push_back(message.id);
        return message.id == sim::kRecvEvent;
    };
    sim.SetOpenReply({});
    sim.SetCallHook([this](const SimCall& call) {
        // Messages are queued only after a successful Open, so they follow the connection's own
        // reply.
        if (call.operation == "SimConnect_Open" && call.result >= 0) {
            sim.Queue(simmsg::Exception(3, 7, 1));
            sim.Queue(simmsg::Event(0, 1, 0));
            sim.Queue(simmsg::SystemState(1, 1, 0.0f, ""));
            // A message with an unknown id (99) and 4 zero bytes. Its logged cbData of 16 is these
            // bytes plus the 12-byte SIMCONNECT_RECV header.
            sim.Queue(simmsg::Raw(99, SimBytes(4, 0)));
            // An exception message cut to 8 bytes. It is never handed to the module and is logged
            // with id -1.
            sim.Queue(simmsg::Truncated(simmsg::Exception(3, 7, 1), 8));
            sim.Queue(simmsg::Quit());
        }
    });

    EXPECT_EQ(RunModule(kTransponderModule, steps, "", platform), 0);

    // Exceptions and the damaged message stay with the frame. The system-state message and id 99
    // reach the module, which declines them.
    EXPECT_EQ(handedOver, (std::vector<std::uint32_t>{sim::kRecvEvent, sim::kRecvSystemState, 99}));
    std::vector<LogLine> lines;
    for (const LogLine& line : Log("ZRX-XPNDR")) {
        if (line.source == "ZRX-XPNDR") {
            lines.push_back(line);
        }
    }
    // Returns the index of the first module line starting with `start`. On a miss it records a
    // failure and returns 0 so the other checks still run.
    auto at = [&](const std::string& start) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].message.compare(0, start.size(), start) == 0) {
                return i;
            }
        }
        ADD_FAILURE() << "no line " << start;
        return std::size_t{0};
    };
    std::size_t exception = at("SIM Connect Exception received");
    // Exceptions are logged at level 2: a header line, then the exception, send id, offset and
    // size (24 bytes for a whole exception message).
    EXPECT_EQ(lines[exception].level, 2);
    EXPECT_EQ(lines[exception + 1].message, "EXCEPTION=3  SendID=7  uOffset=1  cbData=24");
    EXPECT_EQ(lines[exception + 1].level, 2);
    // A message the module declined is logged as unknown data at level 0, with its id and full
    // size.
    std::size_t state = at("UNKNOWN DATA RECEIVED(15): pData=");
    EXPECT_EQ(lines[state].level, 0);
    EXPECT_NE(lines[state].message.find(" cbData=" + std::to_string(kSimSystemStateSize)),
              std::string::npos);
    std::size_t unknown = at("UNKNOWN DATA RECEIVED(99): pData=");
    EXPECT_NE(lines[unknown].message.find(" cbData=16"), std::string::npos);
    std::size_t damaged = at("UNKNOWN DATA RECEIVED(-1): pData=");
    EXPECT_NE(lines[damaged].message.find(" cbData=8"), std::string::npos);
    // The log order follows the queue order.
    EXPECT_LT(exception, state);
    EXPECT_LT(state, unknown);
    EXPECT_LT(unknown, damaged);
    EXPECT_LT(damaged, at("SimConenct requested a quit."));
}

// The loop sleeps until the connection's event says a message is ready: with waits that end
// only on a signal, a quit sent from another thread while the loop waits still ends the run,
// and no wait ran out.
TEST_F(ModuleFrameTest, AMessageArrivingDuringTheWaitWakesTheLoop) {
    // Without a hook nothing queues the quit automatically; only the thread below does.
    sim.SetCallHook(nullptr);
    sim.HoldWaits();
    std::thread simulator;
    ModuleSteps steps;
    steps.startBoardWatch = [&](ModuleContext&) {
        // The quit is queued from another thread while the loop may already be waiting.
        simulator = std::thread([this] { sim.Queue(simmsg::Quit()); });
    };
    // Joined in the last step, which runs after the loop, so the std::thread is never destroyed
    // while still joinable.
    steps.stopBoardWatch = [&](ModuleContext&) { simulator.join(); };

    EXPECT_EQ(RunModule(kRadioModule, steps, "", platform), 0);
    EXPECT_EQ(sim.TimedOutWaits(), 0u);
    EXPECT_EQ(sim.CountOf("SimConnect_Close"), 1u);
    // Each wake-up costs a dispatch or two: the loop does not spin while it waits.
    EXPECT_LE(sim.CountOf("SimConnect_CallDispatch"), 6u);
}

// A library that hands over one message per call: one signal, and the loop dispatches every
// waiting message before it waits again.
TEST_F(ModuleFrameTest, EveryWaitingMessageIsDispatchedBeforeTheNextWait) {
    // Each dispatch hands over at most one message, so draining the queue takes one dispatch per
    // message.
    sim.DeliverOneAtATime();
    sim.HoldWaits();
    sim.SetCallHook([this](const SimCall& call) {
        if (call.operation == "SimConnect_Open" && call.result >= 0) {
            for (std::uint32_t id = 1; id <= 3; ++id) {
                sim.Queue(simmsg::Event(0, id, 0));
            }
            // With waits held, one signal must be enough for the three events and the quit.
            sim.Queue(simmsg::Quit());
        }
    });
    std::vector<std::uint32_t> events;
    ModuleSteps steps;
    steps.onSimConnectMessage = [&](ModuleContext&, const ReceivedMessage& message) {
        events.push_back(DecodeSimEvent(message.data, message.size)->eventId);
        return true;
    };

    EXPECT_EQ(RunModule(kRadioModule, steps, "", platform), 0);
    EXPECT_EQ(events, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(sim.TimedOutWaits(), 0u);
    // One dispatch per message: the open reply, three events and the quit, with no wait in
    // between.
    EXPECT_EQ(sim.CountOf("SimConnect_CallDispatch"), 5u) << "open, three events, quit";
}

// While messages come the loop never waits longer than the poll interval; after a quiet
// second it waits longer, and the next message brings the short waits back.
TEST_F(ModuleFrameTest, WaitsStretchOnlyAfterAQuietSecond) {
    using std::chrono::milliseconds;
    // Dispatch 3 advances the clock by 1.5 s, more than the quiet second. Dispatch 6 brings an
    // event and dispatch 9 the quit.
    OnEveryDispatch([this](int number) {
        if (number == 3) {
            clock.SleepMs(1500);  // a quiet spell
        } else if (number == 6) {
            sim.Queue(simmsg::Event(0, 1, 0));
        } else if (number == 9) {
            sim.Queue(simmsg::Quit());
        }
    });

    EXPECT_EQ(RunModule(kRadioModule, ModuleSteps{}, "", platform), 0);
    std::vector<milliseconds> waits = sim.WaitTimeouts();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), milliseconds(10));
    auto quiet = std::find(waits.begin(), waits.end(), milliseconds(250));
    ASSERT_NE(quiet, waits.end()) << "no longer wait after the quiet spell";
    // The longer wait is capped at 250 ms.
    EXPECT_LE(*std::max_element(waits.begin(), waits.end()), milliseconds(250));
    EXPECT_NE(std::find(quiet, waits.end(), milliseconds(10)), waits.end())
        << "the message did not bring the short waits back";
}

// A connection that was given no event to signal (the system could not make one) is polled:
// a quiet spell does not stretch the wait, or its messages would wait a quarter second.
TEST_F(ModuleFrameTest, AConnectionThatCannotSignalIsPolledAtTheShortInterval) {
    using std::chrono::milliseconds;
    // Open is passed no event, so the loop has nothing to sleep on and must poll.
    sim.WithoutEventHandles();
    OnEveryDispatch([this](int number) {
        if (number == 3) {
            clock.SleepMs(1500);
        } else if (number == 6) {
            sim.Queue(simmsg::Quit());
        }
    });

    EXPECT_EQ(RunModule(kRadioModule, ModuleSteps{}, "", platform), 0);
    ASSERT_EQ(sim.CallsOf("SimConnect_Open").size(), 1u);
    // The event argument of Open is null.
    EXPECT_EQ(sim.CallsOf("SimConnect_Open")[0].pointers[1], nullptr);
    std::vector<milliseconds> waits = sim.WaitTimeouts();
    ASSERT_GE(waits.size(), 4u);
    // Even after the 1.5 s quiet spell, no wait exceeds the 10 ms poll interval.
    EXPECT_EQ(*std::max_element(waits.begin(), waits.end()), milliseconds(10));
}

TEST_F(ModuleFrameTest, WorkFromLibraryThreadsRunsOnTheMainThreadInsideTheLoop) {
    PutSettings("ZRX-RADIO", "[Misc]\r\nDebug=1\r\n");
    // Only the posted work queues the quit, so the run ends only if that work runs.
    sim.SetCallHook(nullptr);  // this simulator quits only when the queued work says so
    // Waits end only on a signal: the posted work itself must wake the loop.
    sim.HoldWaits();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread boardThread;
    std::thread::id ranOn;
    ModuleSteps steps;
    steps.startBoardWatch = [&](ModuleContext& context) {
        WorkQueue& work = context.work;
        // The thread captures the context's queue by reference. It is joined in stopBoardWatch,
        // before RunModule returns and the queue goes away.
        boardThread = std::thread([&work, &ranOn, this] {
            work.Post([&ranOn, this] {
                ranOn = std::this_thread::get_id();
                sim.Queue(simmsg::Quit());
            });
        });
    };
    steps.stopBoardWatch = [&](ModuleContext&) { boardThread.join(); };

    EXPECT_EQ(RunModule(kRadioModule, steps, "", platform), 0);
    // The work ran on the thread that called RunModule, not on the board thread that posted it.
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_EQ(sim.TimedOutWaits(), 0u);
}

TEST_F(ModuleFrameTest, FailuresInsideMessageHandlingAndQueuedWorkAreLoggedAndPollingGoesOn) {
    PutSettings("ZRX-RADIO", "[Misc]\r\nDebug=1\r\n");
    ModuleSteps steps;
    // Posted during setup, this work throws once the loop runs it.
    steps.setUpSimulatorLink = [](ModuleContext& context) {
        context.work.Post([] { throw std::runtime_error("switch report lost"); });
    };
    steps.onSimConnectMessage = [](ModuleContext&, const ReceivedMessage&) -> bool {
        throw std::runtime_error("bad event");
    };
    sim.SetCallHook([this](const SimCall& call) {
        if (call.operation == "SimConnect_Open" && call.result >= 0) {
            // One event after the open; the handler throws on it.
            sim.Queue(simmsg::Event(0, 1, 0));
        }
        // On the third dispatch the quit is queued, so the run ends only if the loop kept polling
        // past both failures.
        if (call.operation == "SimConnect_CallDispatch" && sim.CountOf(call.operation) == 3) {
            sim.Queue(simmsg::Quit());
        }
    });

    EXPECT_EQ(RunModule(kRadioModule, steps, "", platform), 0);
    Strings messages = Messages("ZRX-RADIO");
    auto has = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    };
    // Each failure is logged with its own prefix and the exception text.
    EXPECT_TRUE(has("Message handling failed: bad event"));
    EXPECT_TRUE(has("Queued work failed: switch report lost"));
    EXPECT_TRUE(has("Done processing events (quit signaled)"));
    EXPECT_GE(sim.CountOf("SimConnect_CallDispatch"), 3u);
}

}  // namespace
}  // namespace zrx
