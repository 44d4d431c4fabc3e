// The in-memory profile stand-in against the same contract as the native adapters.
#include "virtual/memory_profile.h"
#include "tests/platform/profile_contract.h"

namespace zrx {
namespace {

const char* const kFolder = "C:\\Users\\pilot\\AppData\\Roaming\\Korbane Limited\\FSX Modules";

// The in-memory shell and profile are adapted to the subject the shared profile contract suite
// drives.
class MemoryProfileSubject : public ProfileSubject {
  public:
    // The profile folder exists before any test, so contract writes land in a folder that is
    // already there.
    MemoryProfileSubject() { shell_.CreateFolders(kFolder); }
    ProfileFiles& Profile() override { return profile_; }
    std::string PathOf(const std::string& name) override {
        return std::string(kFolder) + "\\" + name;
    }
    void PutText(const std::string& name, const std::string& text) override {
        shell_.PutFile(PathOf(name), text);
    }
    std::string Text(const std::string& name) override {
        // A missing file reads as an empty text.
        return shell_.GetFile(PathOf(name)).value_or("");
    }

  private:
    MemoryShell shell_;
    // shell_ is declared first, so it is constructed before the profile that is handed it.
    MemoryProfile profile_{shell_};
};

// The factory gives each contract test a fresh subject with its own shell.
INSTANTIATE_TEST_SUITE_P(Memory, ProfileContractTest, ::testing::Values(ProfileSubjectFactory([] {
                             return std::make_unique<MemoryProfileSubject>();
                         })));

TEST(MemoryProfileTest, WriteFailsWhereTheShellRefusesTheFile) {
    MemoryShell shell;
    MemoryProfile profile(shell);
    shell.CreateFolders(kFolder);
    std::string path = std::string(kFolder) + "\\ZRX-RADIO.INI";
    // A refused write makes WriteString return false and leaves no file behind.
    shell.FailWritesTo(path);
    EXPECT_FALSE(profile.WriteString("Misc", "Debug", "0", path));
    EXPECT_FALSE(shell.GetFile(path).has_value());
}

}  // namespace
}  // namespace zrx
