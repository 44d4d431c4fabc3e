/*
 * Tests LogWriter against an in-memory shell and a manual clock: the layout of each line, padding
 * and length limits, logging switched off, a log file that cannot be opened, the 27-line header
 * written when logging is switched on, whole lines under concurrent writers, and the two
 * version-text helpers. Each fixture method first names the log file and then switches logging on.
 * Because switching on writes the header, most tests then empty the file so they compare only
 * their own lines.
 */
#include "runtime/log_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/version_text.h"
#include "virtual/manual_clock.h"
#include "virtual/memory_shell.h"

namespace zrx {
namespace {

const char* const kLogPath = "C:\\Users\\pilot\\AppData\\Roaming\\Korbane Limited\\ZRX.LOG";

// Splits on LF and drops the empty piece after a final LF, so "a\nb\n" gives two lines and a stray
// blank line would show up as an extra empty element.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class LogWriterTest : public ::testing::Test {
  protected:
    // Switched on without the header, so tests see only their own lines.
    void SwitchOnQuietly() {
        // The file name must be set before EnableLog, because switching on writes the header to
        // that file; the PutFile that follows then erases that header.
        log.SetLogFileName(kLogPath);
        log.EnableLog(true);
        shell.PutFile(kLogPath, "");
    }
    std::string File() const { return shell.GetFile(kLogPath).value_or("<none>"); }

    MemoryShell shell;
    ManualClock clock;  // 12/16/26 14:05:09, first thread 0x1000
    // Declared after shell and clock, and members are built in declaration order, so both exist
    // before the writer takes references to them.
    LogWriter log{shell, clock};
};

// Layout: MM/DD/YY, HH:MM:SS, level, an eight-digit hex thread id, then the source right-aligned
// in a 25-character bracketed field. "ZRX-RADIO" has 9 characters, so it gets 16 spaces of
// padding.
TEST_F(LogWriterTest, LineCarriesDateTimeLevelThreadAndRightAlignedSource) {
    SwitchOnQuietly();
    log.LogLine(0, "ZRX-RADIO", "Opening SimConnect\n");
    log.LogLine(2, "ZRX-RADIO", "EXCEPTION=%d  SendID=%d  uOffset=%d  cbData=%d\n", 3, 7, 1, 24);
    EXPECT_EQ(File(),
              "12/16/26 14:05:09 0 00001000 [                ZRX-RADIO] Opening SimConnect\n"
              "12/16/26 14:05:09 2 00001000 [                ZRX-RADIO] EXCEPTION=3  SendID=7  "
              "uOffset=1  cbData=24\n");
}

// tm_year counts from 1900, so 107 gives 2007 and prints as "07"; tm_mon counts from 0, so 0
// prints as "01".
TEST_F(LogWriterTest, SingleDigitFieldsArePaddedAndLongSourcesAreNotCut) {
    std::tm early{};
    early.tm_year = 107;  // 2007
    early.tm_mon = 0;
    early.tm_mday = 2;
    early.tm_hour = 3;
    early.tm_min = 4;
    early.tm_sec = 5;
    clock.SetLocalTime(early);
    SwitchOnQuietly();
    // The source is longer than 25 characters, so the field grows to fit it and no padding is
    // added.
    log.LogLine(0, "AVeryLongSourceNameOfThirtyChars", "x");
    EXPECT_EQ(File(), "01/02/07 03:04:05 0 00001000 [AVeryLongSourceNameOfThirtyChars] x\n");
}

// One LF ends each line whether the message brings none, ends in one, or gets it from a %s
// argument.
TEST_F(LogWriterTest, EveryLineEndsWithExactlyOneLineFeed) {
    SwitchOnQuietly();
    log.LogLine(0, "LoadDevices", "Loading devices");
    log.LogLine(0, "LoadDevices", "%s", "ready text\n");
    std::vector<std::string> lines = Lines(File());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "12/16/26 14:05:09 0 00001000 [              LoadDevices] Loading devices");
    EXPECT_EQ(lines[1], "12/16/26 14:05:09 0 00001000 [              LoadDevices] ready text");
    EXPECT_EQ(File().back(), '\n');
    EXPECT_EQ(File().find("\n\n"), std::string::npos);
}

// The limit applies to the formatted text, not to the format string. 499 characters pass, 500 are
// dropped, and 498 characters followed by "12" make 500, so that line is dropped too.
TEST_F(LogWriterTest, MessageOfMoreThan499CharactersIsDroppedWhole) {
    SwitchOnQuietly();
    log.LogLine(0, "ZRX-RADIO", "%s", std::string(499, 'a').c_str());
    log.LogLine(0, "ZRX-RADIO", "%s", std::string(500, 'b').c_str());
    log.LogLine(0, "ZRX-RADIO", "%s%d", std::string(498, 'c').c_str(), 12);
    std::vector<std::string> lines = Lines(File());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string(499, 'a')), std::string::npos);
}

// A file name alone does not switch logging on. No line written while logging is off creates the
// file or reaches the debugger output.
TEST_F(LogWriterTest, OffWritesNothingAndCreatesNoFile) {
    log.SetLogFileName(kLogPath);
    log.LogLine(0, "ZRX-RADIO", "Opening SimConnect\n");
    log.EnableLog(false);
    log.LogLine(0, "ZRX-RADIO", "Opening SimConnect\n");
    EXPECT_FALSE(shell.GetFile(kLogPath).has_value());
    EXPECT_TRUE(shell.DebugOutputs().empty());
}

// Each line that fails to reach the file adds one fixed notice to the debugger output. The file
// stays as emptied.
TEST_F(LogWriterTest, FileThatCannotBeOpenedGoesToTheDebuggerOutput) {
    SwitchOnQuietly();
    shell.FailWritesTo(kLogPath);
    log.LogLine(0, "ZRX-RADIO", "lost\n");
    log.LogLine(0, "ZRX-RADIO", "lost too\n");
    EXPECT_EQ(shell.DebugOutputs(), (std::vector<std::string>{"Error opening output file\n",
                                                              "Error opening output file\n"}));
    EXPECT_EQ(File(), "");
}

// The version resource carries spaces and a tab, which the header line removes. APPDATA is longer
// than the buffer it is read into.
TEST_F(LogWriterTest, SwitchingOnWritesTheTwentySevenLineHeader) {
    shell.SetFileVersionResource(std::string(" 1, 9,\t18, 0 "));
    shell.SetComputerName("COCKPIT");
    shell.SetWow64(1);
    shell.SetEnv("OS", std::string("Windows_NT"));
    shell.SetEnv("PROCESSOR_ARCHITECTURE", std::string("x86"));
    shell.SetEnv("APPDATA", std::string(300, 'p'));
    log.SetLogFileName(kLogPath);
    log.EnableLog(true);

    std::vector<std::string> lines = Lines(File());
    ASSERT_EQ(lines.size(), 27u);
    // Every header line is level 1 with the source "Disclosure". The fixture's Messages() relies
    // on this source to leave the header out.
    const std::string prefix = "12/16/26 14:05:09 1 00001000 [               Disclosure] ";
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        messages.push_back(line.substr(prefix.size()));
    }
    EXPECT_EQ(messages[0], std::string(78, '*'));
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(messages[i].compare(0, 2, "* "), 0) << messages[i];
    }
    EXPECT_EQ(messages[8], std::string(78, '*'));
    EXPECT_EQ(messages[9], std::string(30, '*'));
    EXPECT_EQ(messages[10], "*     General Information     ");
    EXPECT_EQ(messages[11], std::string(30, '*'));
    EXPECT_EQ(messages[12], "* File Version: 1.9.18.0");
    EXPECT_EQ(messages[13], "* Computer Name: COCKPIT");
    EXPECT_EQ(messages[14], "* WOW64: 1");
    EXPECT_EQ(messages[15], "* Environment OS: Windows_NT");
    EXPECT_EQ(messages[16], "* Processor Architecture: x86");
    // Environment variables that were not set give empty values rather than a missing line.
    EXPECT_EQ(messages[17], "* Processor Identifier: ");
    EXPECT_EQ(messages[18], "* Processor Level: ");
    EXPECT_EQ(messages[19], "* Processor Revision: ");
    EXPECT_EQ(messages[20], "* System Drive: ");
    EXPECT_EQ(messages[21], "* System Root: ");
    EXPECT_EQ(messages[22], "* TEMP Folder: ");
    EXPECT_EQ(messages[23], "* TMP Folder: ");
    // Environment values are read into 260 characters.
    EXPECT_EQ(messages[24], "* APPDATA Folder: " + std::string(259, 'p'));
    EXPECT_EQ(messages[25], std::string(30, '*'));
    EXPECT_EQ(messages[26], std::string(30, '*'));
}

// With no version resource set on the shell, the header shows N/A.
TEST_F(LogWriterTest, HeaderWithoutVersionResourceSaysNotAvailable) {
    log.SetLogFileName(kLogPath);
    log.EnableLog(true);
    EXPECT_NE(File().find("] * File Version: N/A\n"), std::string::npos);
}

// A file that takes each text in two writes, as a system may split one: the second half waits
// (briefly) for another writer to come in between, so only the writer's own lock keeps lines
// whole.
class SplitWritesShell : public MemoryShell {
  public:
    bool AppendToFile(const std::string& path, const std::string& text) override {
        // The result is true only if both halves were appended.
        bool ok = MemoryShell::AppendToFile(path, text.substr(0, text.size() / 2));
        // The loop ends early as soon as another thread writes its own first half, which is the
        // interleaving the writer's lock must prevent. The 2 ms deadline keeps a lone writer from
        // stalling.
        int mine = ++firstHalves_;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (firstHalves_.load() == mine && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return MemoryShell::AppendToFile(path, text.substr(text.size() / 2)) && ok;
    }

  private:
    std::atomic<int> firstHalves_{0};
};

// A second writer over the splitting shell that shares the fixture's clock. The base fixture's
// shell and writer go unused here.
class SplitWritesLogTest : public LogWriterTest {
  protected:
    SplitWritesShell splitShell;
    LogWriter splitLog{splitShell, clock};
};

TEST_F(SplitWritesLogTest, TwoThreadsLoggingAtOnceWriteWholeLines) {
    splitLog.SetLogFileName(kLogPath);
    splitLog.EnableLog(true);
    // Empties the file after the header, as SwitchOnQuietly does for the base writer.
    splitShell.PutFile(kLogPath, "");
    const int kLines = 300;
    auto writer = [this](const char* source) {
        for (int i = 0; i < kLines; ++i) {
            splitLog.LogLine(0, source,
                             "line %d of a message long enough to be split if unguarded\n", i);
        }
    };
    std::thread first(writer, "First");
    std::thread second(writer, "Second");
    first.join();
    second.join();

    // "12/16/26 14:05:09 0 <thread> [<source right-aligned>] line <n> of a message ..."
    const std::string stamp = "12/16/26 14:05:09 0 ";
    const std::string tail = " of a message long enough to be split if unguarded";
    std::map<std::string, int> next;
    std::map<std::string, std::string> threadOf;
    for (const std::string& line : Lines(splitShell.GetFile(kLogPath).value_or(""))) {
        ASSERT_EQ(line.compare(0, stamp.size(), stamp), 0) << line;
        // The line must be longer than stamp, thread id, bracketed field with its spaces, and tail
        // together.
        ASSERT_GT(line.size(), stamp.size() + 8 + 29 + tail.size()) << line;
        std::string thread = line.substr(stamp.size(), 8);
        // Starts after the stamp (20 characters), the 8-digit thread id and one space, so the
        // field begins at 29 and spans 27 characters.
        std::string field = line.substr(stamp.size() + 9, 27);  // "[" + 25 + "]"
        ASSERT_EQ(field.front(), '[') << line;
        ASSERT_EQ(field.back(), ']') << line;
        // Skips the bracket and the padding. pop_back then drops the closing bracket.
        std::string source = field.substr(field.find_first_not_of(" [", 0), std::string::npos);
        source.pop_back();
        // The message starts at 20 + 8 + 1 + 27 + 1 = 57.
        std::string rest = line.substr(stamp.size() + 8 + 1 + 27 + 1);
        ASSERT_EQ(rest.compare(0, 5, "line "), 0) << line;
        ASSERT_EQ(rest.compare(rest.size() - tail.size(), tail.size(), tail), 0) << line;
        // stoi reads the leading digits and stops at the following space.
        int number = std::stoi(rest.substr(5));
        ASSERT_TRUE(source == "First" || source == "Second") << line;
        // next starts at 0 for each source, so each thread's numbers must appear as 0, 1, 2 and so
        // on, with none missing or repeated.
        EXPECT_EQ(number, next[source]++) << "lines of one thread keep their order";
        if (threadOf.count(source) == 0) {
            threadOf[source] = thread;
        }
        // Every line of one source carries the thread id seen on its first line.
        EXPECT_EQ(threadOf[source], thread);
    }
    EXPECT_EQ(next["First"], kLines);
    EXPECT_EQ(next["Second"], kLines);
    EXPECT_NE(threadOf["First"], threadOf["Second"]);
}

// FileVersionText turns comma-space separators into dots but keeps a tab, as in "2.0\t.1".
// HeaderFileVersionText removes the tab as well. A missing resource gives N/A in both.
TEST(VersionTextTest, FormsFromTheResourceText) {
    struct Case {
        std::optional<std::string> resource;
        std::string text;
        std::string header;
    };
    const Case cases[] = {
        {std::string("1, 9, 18, 0"), "1.9.18.0", "1.9.18.0"},
        {std::string("1,0,0,0"), "1.0.0.0", "1.0.0.0"},
        {std::string("2, 0\t, 1"), "2.0\t.1", "2.0.1"},
        {std::nullopt, "N/A", "N/A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileVersionText(c.resource), c.text);
        EXPECT_EQ(HeaderFileVersionText(c.resource), c.header);
    }
}

}  // namespace
}  // namespace zrx
