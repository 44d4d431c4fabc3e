// The controller log: where its files go, the header of a thread's first report of the day,
// the line layout, the outside switch, and the fault reports of board I/O.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "board_rig.h"
#include "boards/controller_log.h"

namespace zrx {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class ControllerLogTest : public ::testing::Test {
  protected:
    // 16 December 2026, 14:05:09 on the manual clock; this thread is 0x1000.
    const std::string folder =
        "C:\\Users\\pilot\\AppData\\Roaming\\Korbane Limited\\Controller Logs\\12-16-26";
    const std::string file = folder + "\\Vantrel Controller - 1000.log";

    std::string Written() { return shell.GetFile(file).value_or(""); }

    MemoryShell shell;
    ManualClock clock;
    MemoryKernel kernel;
    MemoryNamedObjects named{kernel};
};

TEST_F(ControllerLogTest, AThreadsFirstReportOfTheDayMakesTheFolderAndHeader) {
    ASSERT_EQ(clock.CurrentThreadId(), 0x1000u);
    shell.SetModulePath("C:\\FSX\\Modules\\ZRX-RADIO.exe");
    shell.SetProcessId(0x2A4);
    EXPECT_FALSE(ReportStructuredException(shell, clock, named, "CVantrelController::Write",
                                           {0xC0000094, 0x401A2B, 0, 0}));
    EXPECT_TRUE(shell.FolderExists(folder));

    std::vector<std::string> lines = Lines(Written());
    const std::string stars(80, '*');
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], stars);
    EXPECT_EQ(lines[1], stars);
    EXPECT_EQ(lines[2], "** Vantrel Controller Log");
    EXPECT_EQ(lines[3], "** --------------------------");
    EXPECT_EQ(lines[4], "** ");
    for (int i = 5; i < 17; ++i) {
        EXPECT_EQ(lines[i].rfind("** ", 0), 0u) << lines[i];
        EXPECT_GT(lines[i].size(), 3u) << "the notice has words on every line";
    }
    EXPECT_EQ(lines[17], "** ");
    EXPECT_EQ(lines[18], "** ");
    EXPECT_EQ(lines[19], "** Module Name:     C:\\FSX\\Modules\\ZRX-RADIO.exe");
    EXPECT_EQ(lines[20], "** Thread ID:       1000");
    EXPECT_EQ(lines[21], "** Process ID:      2A4");
    EXPECT_EQ(lines[22], "** ");
    EXPECT_EQ(lines[23], stars);
    EXPECT_EQ(lines[24], stars);
    EXPECT_EQ(lines[25],
              "12/16/26 14:05:09 3 [00001000] [CVantrelController::Write]: "
              "Exception 0xC0000094 at address 0x00401A2B; 0 parameter(s), first "
              "0x00000000");
}

TEST_F(ControllerLogTest, AccessViolationsAndStackOverflowsAreHandledOthersPassOn) {
    struct Case {
        std::uint32_t code;
        bool handled;
        const char* explanation;  // the second line, or null
    };
    const Case cases[] = {
        {kAccessViolation, true,
         "The thread tried to read from or write to a virtual address for which it does not "
         "have the appropriate access."},
        {kStackOverflow, true, "The thread used up its stack."},
        {0xC0000094, false, nullptr},  // integer division by zero
    };
    for (const Case& c : cases) {
        MemoryShell fresh;
        EXPECT_EQ(
            ReportStructuredException(fresh, clock, named, "CVantrelController::ReadWithQueue",
                                      {c.code, 0x7FF6A0001234, 2, 1}),
            c.handled);
        std::vector<std::string> lines = Lines(fresh.GetFile(file).value_or(""));
        ASSERT_GE(lines.size(), 26u);
        std::vector<std::string> reported(lines.begin() + 25, lines.end());
        char first[160];
        std::snprintf(first, sizeof first,
                      "12/16/26 14:05:09 3 [00001000] [CVantrelController::ReadWithQueue]: "
                      "Exception 0x%.08X at address 0x7FF6A0001234; 2 parameter(s), first "
                      "0x00000001",
                      static_cast<unsigned>(c.code));
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported[0], first);
        if (c.explanation) {
            ASSERT_EQ(reported.size(), 2u);
            EXPECT_EQ(reported[1], std::string("12/16/26 14:05:09 3 [00001000] "
                                               "[CVantrelController::ReadWithQueue]: ") +
                                       c.explanation);
        } else {
            EXPECT_EQ(reported.size(), 1u);
        }
    }
}

TEST_F(ControllerLogTest, ASecondReportAppendsWithoutAHeader) {
    ReportStructuredException(shell, clock, named, "CVantrelController::Write",
                              {kAccessViolation, 0x1000, 2, 0});
    const std::size_t first = Lines(Written()).size();
    ReportStructuredException(shell, clock, named, "CVantrelController::Write",
                              {kStackOverflow, 0x2000, 0, 0});
    std::vector<std::string> lines = Lines(Written());
    ASSERT_EQ(lines.size(), first + 2);
    EXPECT_NE(lines[first].find("Exception 0xC00000FD"), std::string::npos);
    EXPECT_NE(lines[first + 1].find("The thread used up its stack."), std::string::npos);

    // Another day starts another folder, another thread another file.
    std::tm next = clock.LocalTime();
    next.tm_mday = 17;
    clock.SetLocalTime(next);
    std::thread([&] {
        ReportStructuredException(shell, clock, named, "f", {kAccessViolation, 0, 0, 0});
    }).join();
    auto other = shell.GetFile(
        "C:\\Users\\pilot\\AppData\\Roaming\\Korbane Limited\\Controller Logs\\12-17-26\\"
        "Vantrel Controller - 1004.log");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(Lines(*other)[20], "** Thread ID:       1004");
}

TEST_F(ControllerLogTest, LinesRightAlignTheFunctionAndEndInOneLineFeed) {
    ControllerLog log(shell, clock, named);
    log.Open(true);
    EXPECT_EQ(log.Path(), file);
    log.Write(3, "Write", "short name\n");
    log.Write(3, "CVantrelControllers::FindByModels", "a name longer than the column");
    log.Write(0, std::string(25, 'x'), std::string(600, 'm'));
    std::vector<std::string> lines = Lines(Written());
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[25], "12/16/26 14:05:09 3 [00001000] [                    Write]: short name");
    EXPECT_EQ(lines[26],
              "12/16/26 14:05:09 3 [00001000] [CVantrelControllers::FindByModels]: a name longer "
              "than the column");
    EXPECT_EQ(lines[27], "12/16/26 14:05:09 0 [00001000] [" + std::string(25, 'x') +
                             "]: " + std::string(499, 'm'));
    EXPECT_EQ(Written().back(), '\n');
    EXPECT_EQ(Written().find("\n\n"), std::string::npos);
}

TEST_F(ControllerLogTest, OrdinaryLinesOnlyWhileTheOutsideSwitchExists) {
    ControllerLog log(shell, clock, named);
    log.Open(false);
    EXPECT_FALSE(log.IsEnabled());
    log.Write(0, "Lock", "not written");
    EXPECT_FALSE(shell.FileExists(file));
    EXPECT_FALSE(shell.FolderExists(folder));
    log.Write(3, "Lock", "level 3 always");
    EXPECT_EQ(Lines(Written()).size(), 26u);

    // An outside tool switches the log on by holding the named mutex.
    MemoryNamedObjects tool(kernel);
    auto on = tool.OpenOrCreateMutex(ControllerLog::kSwitchMutexName, true, nullptr);
    EXPECT_TRUE(log.IsEnabled());
    log.Write(1, "Lock", "now written");
    on.reset();
    log.Write(1, "Lock", "off again");
    std::vector<std::string> lines = Lines(Written());
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_NE(lines[26].find("now written"), std::string::npos);
}

TEST_F(ControllerLogTest, NoApplicationDataFolderNoLog) {
    shell.SetAppDataFolder(std::nullopt);
    EXPECT_TRUE(
        ReportStructuredException(shell, clock, named, "Write", {kAccessViolation, 0, 0, 0}));
    EXPECT_TRUE(shell.Folders().empty());

    // A file that cannot be written is skipped; the report still answers.
    shell.SetAppDataFolder("C:\\Users\\pilot\\AppData\\Roaming");
    shell.FailWritesTo(file);
    EXPECT_TRUE(ReportStructuredException(shell, clock, named, "Write", {kStackOverflow, 0, 0, 0}));
    EXPECT_FALSE(shell.FileExists(file));
}

// A transport whose writes throw, as an adapter out of memory would.
class ThrowingHid : public HidTransport {
  public:
    class Connection : public HidConnection {
      public:
        HidIoResult ReadReport(unsigned char*, std::size_t, int timeoutMs) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 0 ? 5 : timeoutMs));
            return {HidIoStatus::TimedOut, 0};
        }
        HidIoResult WriteReport(const unsigned char*, std::size_t, int) override {
            throw std::runtime_error("no memory for the report");
        }
        void Cancel() override {}
    };
    bool Load() override { return true; }
    void Unload() override {}
    std::vector<HidDeviceInfo> Enumerate(
        const std::function<bool(std::uint16_t, std::uint16_t)>&) override {
        VirtualBoard board(VirtualBoardConfig{}, 1);
        return {board.Info(0), board.Info(1)};
    }
    std::unique_ptr<HidConnection> Open(const std::string&) override {
        return std::make_unique<Connection>();
    }
};

TEST_F(ControllerLogTest, AnExceptionInsideWriteIsLoggedAndGivesMinusOne) {
    ThrowingHid hid;
    DeviceLayer layer(hid);
    CVantrelController controller(layer, layer.OpenAll(), named, clock, shell);
    const unsigned char report[8] = {0x14, 1};
    EXPECT_EQ(controller.Write(1, report, sizeof report), -1);
    EXPECT_FALSE(controller.EnableLedMatrix(true));
    std::vector<std::string> lines = Lines(Written());
    ASSERT_GE(lines.size(), 26u);
    EXPECT_EQ(lines[25],
              "12/16/26 14:05:09 3 [00001000] [CVantrelController::Write]: Exception: no "
              "memory for the report");
    layer.CloseAll();
}

}  // namespace
}  // namespace zrx
