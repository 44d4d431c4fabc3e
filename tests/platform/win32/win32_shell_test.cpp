#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_shell.h"
#include "tests/platform/temp_folder.h"

namespace zrx {
namespace {

using testing_support::TempFolder;

// What a writer killed before its rename leaves: the next write removes it, but never the
// temporary file of a writer still at work, nor a file of the user's own.
TEST(Win32ShellTest, ReplacingRemovesTemporaryFilesOfKilledWriters) {
    // Process ids are multiples of four; this one runs nowhere.
    std::string dead = "EXE.XML.tmp-4294967288-0";
    std::string live = "EXE.XML.tmp-" + std::to_string(::GetCurrentProcessId()) + "-900";
    Win32Shell shell;
    TempFolder temp;
    for (const std::string& name : {dead, live, std::string("EXE.XML.tmp-notes"),
                                    std::string("OTHER.XML.tmp-4294967288-0")}) {
        temp.Write(name, "<half");
    }
    ASSERT_TRUE(shell.WriteFileReplacing(temp.Path("EXE.XML"), "new"));
    EXPECT_EQ(temp.Read("EXE.XML"), "new");
    EXPECT_EQ(temp.List(), (std::vector<std::string>{"EXE.XML", live, "EXE.XML.tmp-notes",
                                                     "OTHER.XML.tmp-4294967288-0"}));
}

}  // namespace
}  // namespace zrx
