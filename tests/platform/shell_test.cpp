/*
 * Checks NativeShell against real files in a TempFolder that each test gets fresh. It covers what
 * the shell reports about the program and the machine, creating nested folders, and reading whole
 * files with a status that tells a missing file from one that cannot be read. It also covers
 * replacing files without leaving a temporary file behind, appending in text mode, and moving
 * without overwriting. Paths reach the shell in its own backslash form from TempFolder::Path,
 * while the checks read the disk through TempFolder's std::filesystem helpers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/native.h"
#include "platform/shell.h"
#include "tests/platform/temp_folder.h"

namespace zrx {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing_support::TempFolder;

class NativeShellTest : public ::testing::Test {
  protected:
    NativeShell shell_;
    TempFolder temp_;
};

TEST_F(NativeShellTest, KnowsTheProgramAndTheMachine) {
    std::string module = shell_.ModulePath();
    EXPECT_THAT(module,
                ::testing::AnyOf(EndsWith("platform_tests"), EndsWith("platform_tests.exe")));
    EXPECT_TRUE(shell_.FileExists(module));
    // The same text as the Windows resource holds it; the caller formats it.
    EXPECT_EQ(shell_.FileVersionResource(),
              std::optional<std::string>(ZRX_EXPECTED_FILE_VERSION_TEXT));
    EXPECT_FALSE(shell_.ComputerName().empty());
    EXPECT_EQ(shell_.IsWow64(), 0);

    EXPECT_TRUE(shell_.GetEnv("PATH").has_value());
    // A variable that is not set comes back as no value at all, not as an empty string.
    EXPECT_FALSE(shell_.GetEnv("ZRX_NO_SUCH_VARIABLE_SET").has_value());
    auto appData = shell_.AppDataFolder();
    ASSERT_TRUE(appData.has_value());
    EXPECT_FALSE(appData->empty());
    EXPECT_TRUE(shell_.GetEnv("APPDATA").has_value());
    EXPECT_TRUE(shell_.GetEnv("PROGRAMDATA").has_value());
}

TEST_F(NativeShellTest, CreatesFoldersWithEveryParent) {
    // The path ends in a backslash, and that trailing separator must not stop the creation; the
    // result is checked through the slash form.
    std::string deep = temp_.Path("Lockheed Martin\\Prepar3D v4\\");
    EXPECT_TRUE(shell_.CreateFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(temp_.Native("Lockheed Martin/Prepar3D v4")));
    EXPECT_TRUE(shell_.CreateFolders(deep)) << "an existing folder is success";

    temp_.Write("plain", "x");
    // A plain file standing where a parent folder should be makes creation fail, and the file is
    // not replaced.
    EXPECT_FALSE(shell_.CreateFolders(temp_.Path("plain\\below")));
    // FileExists answers false for a folder, even one just created.
    EXPECT_FALSE(shell_.FileExists(deep));
}

TEST_F(NativeShellTest, ReadsWholeFilesAndTellsMissingFromUnreadable) {
    // Fourteen bytes given by length, so the embedded NUL does not end the string; CR LF, the NUL
    // and the high bytes must all be read back unchanged.
    std::string bytes("<a>\r\n\xEF\xBB\xBF\0\xFF</a>", 14);
    // The file sits in a subfolder whose name has non-ASCII UTF-8 bytes, so the name has to reach
    // the file system intact.
    temp_.Write("Zo\xC3\xAB\\EXE.XML", bytes);
    std::string read;
    ASSERT_EQ(shell_.ReadWholeFile(temp_.Path("Zo\xC3\xAB\\EXE.XML"), &read), FileReadStatus::Ok);
    EXPECT_EQ(read, bytes);
    EXPECT_TRUE(shell_.FileExists(temp_.Path("Zo\xC3\xAB\\EXE.XML")));

    EXPECT_EQ(shell_.ReadWholeFile(temp_.Path("missing.xml"), &read), FileReadStatus::NotFound);
    // A missing parent folder also counts as NotFound rather than Error.
    EXPECT_EQ(shell_.ReadWholeFile(temp_.Path("no folder\\EXE.XML"), &read),
              FileReadStatus::NotFound);
    EXPECT_EQ(shell_.ReadWholeFile(temp_.Path("Zo\xC3\xAB"), &read), FileReadStatus::Error)
        << "a folder exists but is no file";
}

TEST_F(NativeShellTest, ReplacesFilesWholeAndLeavesNoTemporaryFile) {
    std::string path = temp_.Path("EXE.XML");
    EXPECT_TRUE(shell_.WriteFileReplacing(path, "first"));
    EXPECT_EQ(temp_.Read("EXE.XML"), "first");
    std::string binary("a\r\nb\n\0c", 7);
    EXPECT_TRUE(shell_.WriteFileReplacing(path, binary));
    EXPECT_EQ(temp_.Read("EXE.XML"), binary) << "bytes go to disk unchanged";
    // Only the target is left, so the replacing write leaves no temporary file behind.
    EXPECT_THAT(temp_.List(), ElementsAre("EXE.XML"));

    EXPECT_FALSE(shell_.WriteFileReplacing(temp_.Path("no folder\\EXE.XML"), "x"));
    temp_.Write("sub\\keep", "");
    // Replacing a folder fails, and the folder keeps its content.
    EXPECT_FALSE(shell_.WriteFileReplacing(temp_.Path("sub"), "x")) << "a folder is no file";
    EXPECT_THAT(temp_.List(), ElementsAre("EXE.XML", "sub"));
}

TEST_F(NativeShellTest, ReadOnlyFileIsLeftAsItWas) {
    temp_.Write("EXE.XML", "protected");
    temp_.MakeReadOnly("EXE.XML");
    // A read-only target is not overwritten, and the failed attempt leaves no other file beside
    // it.
    EXPECT_FALSE(shell_.WriteFileReplacing(temp_.Path("EXE.XML"), "changed"));
    EXPECT_EQ(temp_.Read("EXE.XML"), "protected");
    EXPECT_THAT(temp_.List(), ElementsAre("EXE.XML"));
}

TEST_F(NativeShellTest, AppendsInTextMode) {
    std::string path = temp_.Path("ZRX-RADIO.LOG");
    EXPECT_TRUE(shell_.AppendToFile(path, "one\n"));
    EXPECT_TRUE(shell_.AppendToFile(path, "two\n"));
    std::string end = kNativeTextLineEnd;
    // Each \n becomes the platform's line end, so two appends give one, end, two, end.
    EXPECT_EQ(temp_.Read("ZRX-RADIO.LOG"), "one" + end + "two" + end);
    EXPECT_FALSE(shell_.AppendToFile(temp_.Path("no folder\\x.log"), "x"));
}

TEST_F(NativeShellTest, MovesWithoutReplacing) {
    temp_.Write("legacy.ini", "old");
    temp_.Write("current.ini", "new");
    // An existing target stops the move, and both files keep their content.
    EXPECT_FALSE(shell_.MoveFileNoReplace(temp_.Path("legacy.ini"), temp_.Path("current.ini")));
    EXPECT_EQ(temp_.Read("legacy.ini"), "old");
    EXPECT_EQ(temp_.Read("current.ini"), "new");

    EXPECT_TRUE(shell_.MoveFileNoReplace(temp_.Path("legacy.ini"), temp_.Path("moved.ini")));
    EXPECT_EQ(temp_.Read("moved.ini"), "old");
    EXPECT_FALSE(shell_.FileExists(temp_.Path("legacy.ini")));
    // The source is gone after the first move, so a second move from it fails.
    EXPECT_FALSE(shell_.MoveFileNoReplace(temp_.Path("legacy.ini"), temp_.Path("again.ini")));
}

}  // namespace
}  // namespace zrx
