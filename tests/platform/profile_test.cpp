// The native profile adapter against the profile contract, in a temporary folder.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/native.h"
#include "tests/platform/profile_contract.h"

namespace zrx {
namespace {

namespace fs = std::filesystem;

// Gives the profile contract a NativeProfile plus one folder per instance, under the system
// temporary folder, where that subject's files live.
class NativeProfileSubject : public ProfileSubject {
  public:
    NativeProfileSubject() {
        // Counts subjects made in this process, so two subjects under one random seed still get
        // different folders, such as ...-1 then ...-2.
        static int serial = 0;
        folder_ =
            fs::temp_directory_path() /
            ("zrx-profile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(++serial));
        // Clears anything an earlier run left under the same name, so each contract case starts
        // with an empty folder.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~NativeProfileSubject() override {
        std::error_code ignored;
        // The error code keeps a failed removal from throwing out of the destructor.
        fs::remove_all(folder_, ignored);
    }
    ProfileFiles& Profile() override { return profile_; }
    std::string PathOf(const std::string& name) override {
        // Callers name files with backslashes on every platform.
        return folder_.string() + "\\" + name;
    }
    void PutText(const std::string& name, const std::string& text) override {
        std::ofstream out(folder_ / name, std::ios::binary);
        out << text;
    }
    std::string Text(const std::string& name) override {
        std::ifstream in(folder_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    fs::path folder_;
    NativeProfile profile_;
};

// Runs each ProfileContractTest case with a fresh subject of its own from this factory.
INSTANTIATE_TEST_SUITE_P(Native, ProfileContractTest, ::testing::Values(ProfileSubjectFactory([] {
                             return std::make_unique<NativeProfileSubject>();
                         })));

}  // namespace
}  // namespace zrx
