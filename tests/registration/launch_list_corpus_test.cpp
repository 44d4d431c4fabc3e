// Registration against launch lists that other people wrote (exexml-corpus/README.md): what
// the run does not edit keeps its bytes, and a broken list is refused untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "registration/registration.h"
#include "tests/embedded_file.h"
#include "virtual/memory_registry.h"
#include "virtual/memory_shell.h"

namespace exexml_corpus {
// Every corpus file, named by its path inside the corpus; files under "malformed/" are expected to
// be refused.
const std::vector<zrx::EmbeddedFile>& Files();
}

namespace zrx {
namespace {

const char kFsxPath[] = "C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\EXE.XML";
const char kModulePath[] = "C:\\Program Files\\ZRX\\ZRX-RADIO.exe";
const char kEntry[] =
    "<Launch.Addon><Name>ZRX-RADIO</Name><Disabled>False</Disabled><ManualLoad>False</ManualLoad>"
    "<CommandLine></CommandLine><Path>C:\\Program Files\\ZRX\\ZRX-RADIO.exe</Path></Launch.Addon>";

// A file counts as malformed when its name starts with the "malformed/" prefix.
bool IsMalformed(const EmbeddedFile& file) {
    return std::string(file.name).rfind("malformed/", 0) == 0;
}

// Installs only the kind 1 simulator and puts the corpus file at its list path, so every call
// reads and writes that one file.
class CorpusTest : public ::testing::TestWithParam<EmbeddedFile> {
  protected:
    void SetUp() override {
        shell_.SetEnv("APPDATA", std::string("C:\\Users\\pilot\\AppData\\Roaming"));
        shell_.SetModulePath(kModulePath);
        registry_.PutString(RegistryRoot::CurrentUser,
                            "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0",
                            "AppPath", "C:\\FSX\\");
        platform_.shell = &shell_;
        platform_.registry = &registry_;
        shell_.PutFile(kFsxPath, GetParam().bytes);
    }
    std::string List() const { return shell_.GetFile(kFsxPath).value_or("<none>"); }

    MemoryShell shell_;
    MemoryRegistry registry_;
    Platform platform_;
};

// A malformed file makes each of the two calls return 0 with one error box each, and the file is
// never written. A well-formed file expects the entry inserted just before its last closing root
// tag. The entry is added once despite two registrations, and the original bytes come back after
// unregistering. Each call writes the whole file once, giving four writes.
TEST_P(CorpusTest, RegistrationChangesOnlyTheModulesEntry) {
    const std::string& original = GetParam().bytes;
    if (IsMalformed(GetParam())) {
        EXPECT_EQ(RegisterModule("ZRX-RADIO", platform_), 0);
        EXPECT_EQ(UnregisterModule("ZRX-RADIO", platform_), 0);
        std::vector<ShownMessageBox> boxes = shell_.MessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text.rfind("Error loading EXE.XML at line ", 0), 0u) << boxes[0].text;
        EXPECT_EQ(List(), original);
        EXPECT_EQ(shell_.WholeWritesOf(kFsxPath), 0);
        return;
    }
    std::size_t end = original.rfind("</SimBase.Document>");
    ASSERT_NE(end, std::string::npos);
    const std::string registered = original.substr(0, end) + kEntry + original.substr(end);

    EXPECT_EQ(RegisterModule("ZRX-RADIO", platform_), 0);
    EXPECT_EQ(List(), registered);
    RegisterModule("ZRX-RADIO", platform_);
    EXPECT_EQ(List(), registered);
    UnregisterModule("ZRX-RADIO", platform_);
    EXPECT_EQ(List(), original);
    UnregisterModule("ZRX-RADIO", platform_);
    EXPECT_EQ(List(), original);
    EXPECT_EQ(shell_.WholeWritesOf(kFsxPath), 4);
    EXPECT_TRUE(shell_.MessageBoxes().empty());
}

// Test names may only hold letters, digits and underscores, so every other character of a file's
// path becomes an underscore, e.g. "malformed/a.xml" becomes "malformed_a_xml".
INSTANTIATE_TEST_SUITE_P(ExeXml, CorpusTest, ::testing::ValuesIn(exexml_corpus::Files()),
                         [](const ::testing::TestParamInfo<EmbeddedFile>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 bool alnum = (*c >= '0' && *c <= '9') ||
                                              (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
                                 name += alnum ? *c : '_';
                             }
                             return name;
                         });

// Guards the embedded corpus itself: exactly 15 well-formed and 4 malformed files.
TEST(CorpusFilesTest, EveryFileIsThere) {
    std::size_t malformed = 0;
    for (const EmbeddedFile& file : exexml_corpus::Files()) {
        malformed += IsMalformed(file) ? 1 : 0;
    }
    EXPECT_EQ(exexml_corpus::Files().size() - malformed, 15u);
    EXPECT_EQ(malformed, 4u);
}

}  // namespace
}  // namespace zrx
