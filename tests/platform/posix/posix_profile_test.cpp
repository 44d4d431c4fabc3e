// What the POSIX settings writer adds to the profile contract: it replaces the file as the
// launch-list writer does, so a module killed mid-write leaves nothing behind for long.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/posix_profile.h"
#include "tests/platform/posix/ended_process.h"
#include "tests/platform/temp_folder.h"

namespace zrx {
namespace {

using testing_support::TempFolder;

TEST(PosixProfileTest, AWriteRemovesTheTemporaryFilesOfKilledWritersAndKeepsAReadOnlyFile) {
    const pid_t child = testing_support::EndedProcessId();
    ASSERT_NE(child, 0);
    const std::string dead = ".ZRX-RADIO.INI.tmp-" + std::to_string(child) + "-0";
    const std::string live = ".ZRX-RADIO.INI.tmp-" + std::to_string(::getppid()) + "-1";
    TempFolder temp;
    temp.Write("ZRX-RADIO.INI", "[Config]\r\n1000000A=0\r\n");
    temp.Write(dead, "[Con");
    temp.Write(live, "[Con");
    PosixProfile profile;
    ASSERT_TRUE(profile.WriteString("Config", "1000000B", "2", temp.Path("ZRX-RADIO.INI")));
    EXPECT_EQ(profile.GetInt("Config", "1000000A", -1, temp.Path("ZRX-RADIO.INI")), 0);
    EXPECT_EQ(profile.GetInt("Config", "1000000B", -1, temp.Path("ZRX-RADIO.INI")), 2);
    EXPECT_EQ(temp.List(), (std::vector<std::string>{live, "ZRX-RADIO.INI"}));

    // Write permission for nobody: refused although root could write, as Windows refuses a
    // read-only file.
    ASSERT_EQ(::chmod(temp.Native("ZRX-RADIO.INI").c_str(), 0444), 0);
    const std::string before = temp.Read("ZRX-RADIO.INI");
    EXPECT_FALSE(profile.WriteString("Config", "1000000B", "3", temp.Path("ZRX-RADIO.INI")));
    EXPECT_FALSE(profile.DeleteSection("Config", temp.Path("ZRX-RADIO.INI")));
    EXPECT_EQ(temp.Read("ZRX-RADIO.INI"), before);
    EXPECT_EQ(temp.List(), (std::vector<std::string>{live, "ZRX-RADIO.INI"}));
}

}  // namespace
}  // namespace zrx
