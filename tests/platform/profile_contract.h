// What every ProfileFiles implementation must do: the Windows profile functions' semantics.
// A suite instantiates ProfileContractTest with a factory for its implementation.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "platform/profile.h"

namespace zrx {

// One implementation over a fresh, existing folder.
class ProfileSubject {
  public:
    // Each subject owns one fresh folder; destroying it through this base is allowed.
    virtual ~ProfileSubject() = default;
    // The implementation under test; the reference stays valid while the subject lives.
    virtual ProfileFiles& Profile() = 0;
    // The path callers give for a file of the folder (Windows form, backslashes).
    virtual std::string PathOf(const std::string& name) = 0;
    // Raw file access that bypasses the implementation.
    virtual void PutText(const std::string& name, const std::string& text) = 0;
    // Reads the file directly, so tests can check what a write left on disk.
    virtual std::string Text(const std::string& name) = 0;
};

using ProfileSubjectFactory = std::function<std::unique_ptr<ProfileSubject>()>;

// SetUp calls the factory for each test, so every test starts with its own fresh folder.
class ProfileContractTest : public ::testing::TestWithParam<ProfileSubjectFactory> {
  protected:
    void SetUp() override { subject = GetParam()(); }
    ProfileFiles& profile() { return subject->Profile(); }
    std::string path(const std::string& name = "ZRX-TEST.INI") { return subject->PathOf(name); }

    // Lower-cases the file text so counts and searches do not depend on the case a write chose for
    // names.
    static std::string Lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
    // The search resumes one past each match, so overlapping matches count too: "aaa" contains
    // "aa" twice.
    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    }

    std::unique_ptr<ProfileSubject> subject;
};

// The default comes back when the file, the section or the key is missing. A key that exists
// returns its own value.
TEST_P(ProfileContractTest, MissingFileSectionOrKeyReadsAsTheDefault) {
    EXPECT_EQ(profile().GetInt("Misc", "Debug", -1, path()), -1);
    EXPECT_EQ(profile().GetString("Misc", "Debug", "none", 100, path()), "none");
    subject->PutText("ZRX-TEST.INI", "[Config]\r\nVersion=3\r\n");
    EXPECT_EQ(profile().GetInt("Misc", "Debug", -1, path()), -1);
    EXPECT_EQ(profile().GetInt("Config", "Debug", 7, path()), 7);
    EXPECT_EQ(profile().GetInt("Config", "Version", 0, path()), 3);
}

// The second write to "config" must reuse the "[Config]" section written with other case, leaving
// one header for each section.
TEST_P(ProfileContractTest, WriteCreatesFileSectionAndKeyAndNamesCompareWithoutCase) {
    EXPECT_TRUE(profile().WriteString("Misc", "Debug", "0", path()));
    EXPECT_TRUE(profile().WriteString("Config", "ExitOnConnectError", "0", path()));
    EXPECT_TRUE(profile().WriteString("config", "version", "3", path()));
    EXPECT_EQ(profile().GetInt("MISC", "debug", -1, path()), 0);
    EXPECT_EQ(profile().GetInt("Config", "VERSION", 0, path()), 3);
    EXPECT_EQ(profile().GetString("config", "exitonconnecterror", "", 10, path()), "0");
    std::string text = Lower(subject->Text("ZRX-TEST.INI"));
    EXPECT_EQ(Count(text, "[config]"), 1u) << text;
    EXPECT_EQ(Count(text, "[misc]"), 1u) << text;
}

// "DEBUG=2" in Misc is replaced in place instead of being added as a second line, and Config's own
// Debug stays untouched. That leaves two "debug=" lines, and the comment line is kept.
TEST_P(ProfileContractTest, WriteReplacesTheKeyAndKeepsTheRestOfTheFile) {
    subject->PutText("ZRX-TEST.INI",
                     "; panels of the left seat\r\n"
                     "[Config]\r\n"
                     "1A2B3C4D=3\r\n"
                     "Debug=1\r\n"
                     "[Misc]\r\n"
                     "DEBUG=2\r\n"
                     "Other=keep me\r\n");
    EXPECT_TRUE(profile().WriteString("Misc", "Debug", "1", path()));
    EXPECT_EQ(profile().GetInt("Misc", "Debug", -1, path()), 1);
    EXPECT_EQ(profile().GetString("Misc", "Other", "", 100, path()), "keep me");
    EXPECT_EQ(profile().GetInt("Config", "1A2B3C4D", -1, path()), 3);
    EXPECT_EQ(profile().GetInt("Config", "Debug", -1, path()), 1);
    std::string text = Lower(subject->Text("ZRX-TEST.INI"));
    EXPECT_EQ(Count(text, "debug="), 2u) << text;  // one per section
    EXPECT_NE(text.find("; panels of the left seat"), std::string::npos) << text;
}

// GetInt reads an optional sign and leading digits and stops at the first other character: "7abc"
// gives 7 and "abc" gives 0. An empty value gives the default 99, yet GetString returns "" because
// the key exists. Surrounding spaces and one pair of quotes are stripped. GetString returns at
// most the given count of characters, 4 turning "0123456789" into "0123", and the limit applies to
// the default as well.
TEST_P(ProfileContractTest, ValuesReadAsTheSystemReadsThem) {
    subject->PutText("ZRX-TEST.INI",
                     "[Values]\r\n"
                     "Plain=12\r\n"
                     "Negative=-3\r\n"
                     "Trailing=7abc\r\n"
                     "Word=abc\r\n"
                     "Empty=\r\n"
                     "Spaced =  42  \r\n"
                     "Quoted=\"5\"\r\n"
                     "Text=\"Left seat\"\r\n"
                     "Long=0123456789\r\n");
    struct Case {
        const char* key;
        int value;
    };
    const Case ints[] = {{"Plain", 12}, {"Negative", -3}, {"Trailing", 7}, {"Word", 0},
                         {"Empty", 99}, {"Spaced", 42},   {"Quoted", 5},   {"Missing", 99}};
    for (const Case& c : ints) {
        EXPECT_EQ(profile().GetInt("Values", c.key, 99, path()), c.value) << c.key;
    }
    EXPECT_EQ(profile().GetString("Values", "Text", "", 100, path()), "Left seat");
    EXPECT_EQ(profile().GetString("Values", "Empty", "default", 100, path()), "");
    EXPECT_EQ(profile().GetString("Values", "Long", "", 4, path()), "0123");
    EXPECT_EQ(profile().GetString("Values", "Missing", "default", 3, path()), "def");
}

// The section name matches without case, and only that section's header and keys go. A second
// delete with nothing left still succeeds, and a later write recreates the section.
TEST_P(ProfileContractTest, DeleteSectionRemovesEveryKeyOfThatSectionOnly) {
    subject->PutText("ZRX-TEST.INI",
                     "; panels of the left seat\r\n"
                     "[Misc]\r\n"
                     "Debug=1\r\n"
                     "[Config]\r\n"
                     "1A2B3C4D=3\r\n"
                     "Version=3\r\n"
                     "[LastStandby]\r\n"
                     "4=345.5\r\n");
    EXPECT_TRUE(profile().DeleteSection("config", path()));
    EXPECT_EQ(profile().GetInt("Config", "1A2B3C4D", -1, path()), -1);
    EXPECT_EQ(profile().GetInt("Config", "Version", -1, path()), -1);
    EXPECT_EQ(profile().GetInt("Misc", "Debug", -1, path()), 1);
    EXPECT_EQ(profile().GetString("LastStandby", "4", "", 30, path()), "345.5");
    std::string text = Lower(subject->Text("ZRX-TEST.INI"));
    EXPECT_EQ(text.find("[config]"), std::string::npos) << text;
    EXPECT_NE(text.find("; panels of the left seat"), std::string::npos) << text;

    // Nothing left to delete is no failure, and a later write brings the section back.
    EXPECT_TRUE(profile().DeleteSection("Config", path()));
    EXPECT_TRUE(profile().WriteString("Config", "Version", "3", path()));
    EXPECT_EQ(profile().GetInt("Config", "Version", -1, path()), 3);
}

// A write into a folder that does not exist fails, and a read from that path still gives the
// default.
TEST_P(ProfileContractTest, WriteIntoAMissingFolderFails) {
    EXPECT_FALSE(profile().WriteString("Misc", "Debug", "0", path("no such folder\\X.INI")));
    EXPECT_EQ(profile().GetInt("Misc", "Debug", -1, path("no such folder\\X.INI")), -1);
}

}  // namespace zrx
