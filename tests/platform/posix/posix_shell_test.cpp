#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_shell.h"
#include "tests/platform/posix/ended_process.h"
#include "tests/platform/temp_folder.h"

namespace zrx {
namespace {

using testing_support::TempFolder;

// Sets variables for one test and puts the old values back.
class ScopedEnv {
  public:
    // Saves a name's original value only on its first Set, so later Sets in the same test keep the
    // true original. nullopt records that the variable was absent, so it is unset again
    // afterwards.
    void Set(const char* name, std::optional<std::string> value) {
        if (saved_.count(name) == 0) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Each name changed during the test is restored once, either to its saved value or to absent.
    ~ScopedEnv() {
        for (const auto& entry : saved_) {
            if (entry.second) {
                ::setenv(entry.first.c_str(), entry.second->c_str(), 1);
            } else {
                ::unsetenv(entry.first.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(PosixShellTest, WindowsFoldersHaveDocumentedStandIns) {
    PosixShell shell;
    ScopedEnv env;
    env.Set("APPDATA", std::nullopt);
    env.Set("PROGRAMDATA", std::nullopt);
    env.Set("HOME", "/home/pilot");
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    env.Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(shell.GetEnv("APPDATA"), std::optional<std::string>("/home/pilot/.config"));
    EXPECT_EQ(shell.AppDataFolder(), std::optional<std::string>("/home/pilot/.config"));
    EXPECT_EQ(shell.GetEnv("PROGRAMDATA"),
              std::optional<std::string>("/home/pilot/.local/share/ProgramData"));

    env.Set("XDG_CONFIG_HOME", "/xdg/config");
    env.Set("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(shell.GetEnv("APPDATA"), std::optional<std::string>("/xdg/config"));
    EXPECT_EQ(shell.GetEnv("PROGRAMDATA"),
              std::optional<std::string>("/home/pilot/.local/share/ProgramData"));

    env.Set("APPDATA", "/set/by/user");
    EXPECT_EQ(shell.GetEnv("APPDATA"), std::optional<std::string>("/set/by/user"));
    EXPECT_EQ(shell.GetEnv("OS"), std::nullopt) << "other Windows variables have no stand-in";
}

// Mode 0640 survives the replacement. A write through link.xml changes its target and leaves the
// link a link. At 0444 the write is refused and the contents stay.
TEST(PosixShellTest, ReplacingKeepsPermissionsAndWritesThroughLinks) {
    PosixShell shell;
    TempFolder temp;
    temp.Write("EXE.XML", "old");
    std::string native = temp.Native("EXE.XML").string();
    ASSERT_EQ(::chmod(native.c_str(), 0640), 0);
    ASSERT_TRUE(shell.WriteFileReplacing(temp.Path("EXE.XML"), "new"));
    struct stat st;
    ASSERT_EQ(::stat(native.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(temp.Read("EXE.XML"), "new");

    std::string link = temp.Native("link.xml").string();
    ASSERT_EQ(::symlink(native.c_str(), link.c_str()), 0);
    ASSERT_TRUE(shell.WriteFileReplacing(temp.Path("link.xml"), "through"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(temp.Read("EXE.XML"), "through");

    // Write permission for nobody: refused although root could write.
    ASSERT_EQ(::chmod(native.c_str(), 0444), 0);
    EXPECT_FALSE(shell.WriteFileReplacing(temp.Path("EXE.XML"), "again"));
    EXPECT_EQ(temp.Read("EXE.XML"), "through");
}

// What a writer killed before its rename leaves: the next write removes it, but never the
// temporary file of a writer still at work, nor a file of the user's own.
TEST(PosixShellTest, ReplacingRemovesTemporaryFilesOfKilledWriters) {
    // child is a process that has ended, so the file named after it belongs to no writer. The
    // test's parent process is still running, so its file counts as in use. A suffix that is no
    // process id, and a file for another name, are left alone.
    const pid_t child = testing_support::EndedProcessId();
    ASSERT_NE(child, 0);
    std::string dead = ".EXE.XML.tmp-" + std::to_string(child) + "-0";
    std::string live = ".EXE.XML.tmp-" + std::to_string(::getppid()) + "-3";
    PosixShell shell;
    TempFolder temp;
    for (const std::string& name : {dead, live, std::string(".EXE.XML.tmp-notes"),
                                    std::string(".OTHER.XML.tmp-999999999-0")}) {
        temp.Write(name, "<half");
    }
    ASSERT_TRUE(shell.WriteFileReplacing(temp.Path("EXE.XML"), "new"));
    EXPECT_EQ(temp.Read("EXE.XML"), "new");
    EXPECT_EQ(temp.List(), (std::vector<std::string>{live, ".EXE.XML.tmp-notes",
                                                     ".OTHER.XML.tmp-999999999-0", "EXE.XML"}));
}

TEST(PosixShellTest, MessageBoxAndDebugOutputGoToStderr) {
    PosixShell shell;
    ::testing::internal::CaptureStderr();
    int answer =
        shell.ShowMessageBox("Invalid argument detected.", "ZRX-RADIO", MessageBoxIcon::Error);
    shell.DebugOutput("Error opening output file\n");
    std::string written = ::testing::internal::GetCapturedStderr();
    // The box returns 1. Title, "(error)" for the icon and text share one stderr line; debug text
    // is written as given, with its own newline.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(written,
              "ZRX-RADIO (error): Invalid argument detected.\n"
              "Error opening output file\n");
}

}  // namespace
}  // namespace zrx
