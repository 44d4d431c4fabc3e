// The controller log: where its files go, the header of a thread's first report of the day,
// the line layout, the outside switch, and the exceptions met in board I/O.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "board_rig.h"
#include "boards/controller_log.h"

namespace zrx {
namespace {

// std::getline adds no empty line after a final line feed, so the counts below are the numbers of
// lines written.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The expected path comes from the fakes: the shell's application-data folder, a day folder named
// month-day-year from the clock's local date, and a file named after the thread id in hex.
class ControllerLogTest : public ::testing::Test {
  protected:
    // 16 December 2026, 14:05:09 on the manual clock; this thread is 0x1000.
    const std::string folder =
        "C:\\Users\\pilot\\AppData\\Roaming\\Korbane Limited\\Controller Logs\\12-16-26";
    const std::string file = folder + "\\Vantrel Controller - 1000.log";

    // A missing file reads as empty text, so lines can be counted before anything is written.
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
    // This is the thread's first report of the day, so the 25-line header goes in before the
    // entry. Exceptions are logged at level 3.
    ReportCppException(shell, clock, named, "CVantrelController::Write", "bad allocation");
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
    // The header prints the thread and process ids in hex without leading zeros, while the entry
    // line shows the thread as eight hex digits.
    EXPECT_EQ(lines[20], "** Thread ID:       1000");
    EXPECT_EQ(lines[21], "** Process ID:      2A4");
    EXPECT_EQ(lines[22], "** ");
    EXPECT_EQ(lines[23], stars);
    EXPECT_EQ(lines[24], stars);
    EXPECT_EQ(lines[25],
              "12/16/26 14:05:09 3 [00001000] [CVantrelController::Write]: "
              "Exception: bad allocation");
}

TEST_F(ControllerLogTest, TheHeaderTellsWhyTheModuleNameIsMissing) {
    shell.SetModulePathError(5);
    // With a null message the entry reads Exception: unknown, and the header gives the error the
    // shell returned for the module path.
    ReportCppException(shell, clock, named, "CVantrelController::Write", nullptr);
    std::vector<std::string> lines = Lines(Written());
    ASSERT_GE(lines.size(), 26u);
    EXPECT_EQ(lines[19], "** Module Name:     Module name unavailable.  Error 5");
    EXPECT_EQ(lines[25],
              "12/16/26 14:05:09 3 [00001000] [CVantrelController::Write]: Exception: unknown");
}

TEST_F(ControllerLogTest, ASecondReportAppendsWithoutAHeader) {
    ReportCppException(shell, clock, named, "CVantrelController::Write", "first");
    const std::size_t first = Lines(Written()).size();
    ReportCppException(shell, clock, named, "CVantrelController::Write", "second");
    std::vector<std::string> lines = Lines(Written());
    // Exactly one more line: the header is written only with a file's first report.
    ASSERT_EQ(lines.size(), first + 1);
    EXPECT_NE(lines[first].find("Exception: second"), std::string::npos);

    // Another day starts another folder, another thread another file.
    std::tm next = clock.LocalTime();
    next.tm_mday = 17;
    clock.SetLocalTime(next);
    // The new thread's id, 1004 on the manual clock, names its own file in the new day's folder
    // and appears in that file's header.
    std::thread([&] { ReportCppException(shell, clock, named, "f", "other thread"); }).join();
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
    // The trailing line feed in this message is dropped, so every entry ends in exactly one, as
    // the checks at the end confirm.
    log.Write(3, "Write", "short name\n");
    log.Write(3, "CVantrelControllers::FindByModels", "a name longer than the column");
    log.Write(0, std::string(25, 'x'), std::string(600, 'm'));
    std::vector<std::string> lines = Lines(Written());
    ASSERT_EQ(lines.size(), 28u);
    // Function names are right-aligned in a 25-character column, so Write gets 20 spaces before
    // it. Longer names are printed whole, and a 25-character name fills the column exactly.
    EXPECT_EQ(lines[25], "12/16/26 14:05:09 3 [00001000] [                    Write]: short name");
    EXPECT_EQ(lines[26],
              "12/16/26 14:05:09 3 [00001000] [CVantrelControllers::FindByModels]: a name longer "
              "than the column");
    // A 600-character message is cut to its first 499 characters.
    EXPECT_EQ(lines[27], "12/16/26 14:05:09 0 [00001000] [" + std::string(25, 'x') +
                             "]: " + std::string(499, 'm'));
    EXPECT_EQ(Written().back(), '\n');
    EXPECT_EQ(Written().find("\n\n"), std::string::npos);
}

TEST_F(ControllerLogTest, OrdinaryLinesOnlyWhileTheOutsideSwitchExists) {
    ControllerLog log(shell, clock, named);
    // Opened with false, the log skips ordinary lines. Level 3 is still written, and that first
    // write creates the folder, the file and the header.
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
    // Dropping the tool's handle releases the mutex, so the next level-1 line is skipped again,
    // which leaves the 26 lines plus the one line written while it was held.
    on.reset();
    log.Write(1, "Lock", "off again");
    std::vector<std::string> lines = Lines(Written());
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_NE(lines[26].find("now written"), std::string::npos);
}

TEST_F(ControllerLogTest, NoApplicationDataFolderNoLog) {
    shell.SetAppDataFolder(std::nullopt);
    ReportCppException(shell, clock, named, "Write", "nowhere to go");
    // With no application-data folder, not even the log folder is created.
    EXPECT_TRUE(shell.Folders().empty());

    // A file that cannot be written is skipped.
    shell.SetAppDataFolder("C:\\Users\\pilot\\AppData\\Roaming");
    // With writes to the file refused, no file appears at all, not even an empty one.
    shell.FailWritesTo(file);
    ReportCppException(shell, clock, named, "Write", "not written");
    EXPECT_FALSE(shell.FileExists(file));
}

// A transport whose writes throw, as an adapter out of memory would.
class ThrowingHid : public HidTransport {
  public:
    class Connection : public HidConnection {
      public:
        HidIoResult ReadReport(unsigned char*, std::size_t, int timeoutMs) override {
            // Reads sleep for the timeout, or 5 ms when it is negative, and then report a timeout,
            // so a reading thread polls without spinning. Writes always throw.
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
        // One default virtual board supplies the descriptions of both its interfaces, 0 and 1; the
        // enumeration filter is ignored.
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
    // Write catches the transport's exception, logs it at level 3 under CVantrelController::Write
    // and returns -1. EnableLedMatrix fails on the same transport as well.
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
