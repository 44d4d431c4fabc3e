// The bridge's configuration: the number readers, the kinds of entry, the lookup of a
// function's entries, the remembered choice and the chooser menu, and the error boxes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "bridge/bridge_config.h"
#include "tests/bridge/bridge_rig.h"

namespace zrx {
namespace {

// Hexadecimal with an optional 0x or 0X prefix: "9999" is 0x9999, not decimal; reading stops at
// the first non-hex character ("33G0" gives 0x33); a leading blank, a bare prefix or a prefix not
// at the start ("x3300", "00x12") gives 0.
TEST(ParseOffsetTest, ReadsHexadecimalWithOrWithoutPrefix) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"0x3300", 0x3300}, {"0X3300", 0x3300}, {"3300", 0x3300},   {" 3300", 0}, {"33G0", 0x33},
        {"0x0b46", 0x0B46}, {"9999", 0x9999},   {"0x9999", 0x9999}, {"", 0},      {"0x", 0},
        {"x3300", 0},       {"00x12", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseOffset(c.first), c.second) << '"' << c.first << '"';
    }
}

// Unlike ParseOffset, leading blanks are skipped and a sign is taken, but a blank after the sign
// gives 0; digits stop at the first non-digit, and values beyond 32 bits saturate, e.g.
// "99999999999" gives INT32_MAX while "-2147483648" is kept exactly.
TEST(ParseDecimalTest, ReadsLeadingNumberAndHoldsItWithin32Bits) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"500", 500},
        {"  -20", -20},
        {"+7", 7},
        {"12ab", 12},
        {"ab", 0},
        {"", 0},
        {"- 5", 0},
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDecimal(c.first), c.second) << '"' << c.first << '"';
    }
}

class FsuipcEntryTest : public ::testing::Test {
  protected:
    // Loads a one-element document from the given attributes into the same XmlDocument each time
    // and builds the entry from its root element.
    FsuipcEntry Entry(const std::string& attributes) {
        EXPECT_TRUE(document->LoadText("<fsuipc " + attributes + "/>"));
        return MakeFsuipcEntry(document->DocumentElement());
    }
    std::unique_ptr<XmlDocument> document = XmlDocument::Create();
};

TEST_F(FsuipcEntryTest, KindsAndBytesFollowTheAttributes) {
    struct Case {
        const char* attributes;
        FsuipcEntryKind kind;
        std::vector<std::uint8_t> bytes;
        unsigned pauseMs;
    };
    // Data is stored little-endian in size bytes: 4608 is 0x1200, giving 00 12; -1 in four bytes
    // is FF FF FF FF. An offset that reads as 0, a size that is 0, not a number or outside 1 to 4,
    // or a missing data attribute gives Nothing; offset 0x9999 (or "9999", also read as hex) is a
    // pause of data milliseconds.
    const Case cases[] = {
        {R"(offset="0x0B46" size="1" data="1")", FsuipcEntryKind::Write, {0x01}, 0},
        {R"(offset="0354" size="2" data="4608")", FsuipcEntryKind::Write, {0x00, 0x12}, 0},
        {R"(offset="0x0354" size="4" data="-1")",
         FsuipcEntryKind::Write,
         {0xFF, 0xFF, 0xFF, 0xFF},
         0},
        {R"(offset=" 3300" size="1" data="1")", FsuipcEntryKind::Nothing, {}, 0},
        {R"(offset="0x3300" size="0" data="1")", FsuipcEntryKind::Nothing, {}, 0},
        {R"(offset="0x3300" size="one" data="1")", FsuipcEntryKind::Nothing, {}, 0},
        {R"(offset="0x9999" size="99" data="500")", FsuipcEntryKind::Pause, {}, 500},
        {R"(offset="9999" size="99" data="250")", FsuipcEntryKind::Pause, {}, 250},
        // Sizes outside 1 to 4 are refused: nothing beyond data's four bytes is ever sent.
        {R"(offset="0x3300" size="5" data="1")", FsuipcEntryKind::Nothing, {}, 0},
        {R"(offset="0x3300" size="-1" data="1")", FsuipcEntryKind::Nothing, {}, 0},
        {R"(offset="0x3300" size="1")", FsuipcEntryKind::Nothing, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        FsuipcEntry entry = Entry(c.attributes);
        EXPECT_EQ(entry.Kind(), c.kind);
        // Bytes are compared only for writes and the pause only for pauses, since the other
        // accessors have nothing to check for those kinds.
        if (c.kind == FsuipcEntryKind::Write) {
            EXPECT_EQ(entry.WriteBytes(), c.bytes);
        }
        if (c.kind == FsuipcEntryKind::Pause) {
            EXPECT_EQ(entry.PauseMs(), c.pauseMs);
        }
    }
    // A negative pause waits for nothing.
    EXPECT_EQ(Entry(R"(offset="0x9999" size="99" data="-1")").PauseMs(), 0u);
}

class BridgeConfigTest : public BridgeRig {
  protected:
    BridgeConfigTest() {
        sim.SetOpenReply({});
        sim.Open(&handle, "SQUAWKRELAY", nullptr, 0, nullptr, 0);
        config.SetSimulator(handle);
    }

    // The offsets of the entries a function selects, in order.
    std::vector<std::uint32_t> Offsets(const std::string& function) {
        std::vector<std::uint32_t> out;
        // No value means no module is chosen; an empty vector means a module is chosen but nothing
        // matched.
        std::optional<std::vector<XmlNode>> entries = config.FindFunctionEntries(function);
        if (!entries) {
            ADD_FAILURE() << "no module chosen";
            return out;
        }
        for (const XmlNode& node : *entries) {
            out.push_back(MakeFsuipcEntry(node).offset);
        }
        return out;
    }

    SimHandle handle = nullptr;
    BridgeConfiguration config{platform};
};

// Function names match without regard to letter case, but blanks count, so "Ident Pressed" is not
// IdentPressed; a missing name and an empty one both match "". Entries of every matching function
// come in document order, giving 3, 4, 6 for TARA. With "A" remembered, no chooser is shown.
TEST_F(BridgeConfigTest, FunctionNamesFoldLettersButKeepBlanksAndRunInDocumentOrder) {
    PutConfig(R"(<module name="A">
        <function name="IdentPressed"><fsuipc offset="1" size="1" data="1"/></function>
        <function name="Ident Pressed"><fsuipc offset="2" size="1" data="1"/></function>
        <function name="tara"><fsuipc offset="3" size="1" data="1"/>
                              <fsuipc offset="4" size="1" data="1"/></function>
        <function name="OFF"><fsuipc offset="5" size="1" data="1"/></function>
        <function name="TARA"><fsuipc offset="6" size="1" data="1"/></function>
        <function><fsuipc offset="7" size="1" data="1"/></function>
        <function name=""><fsuipc offset="8" size="1" data="1"/></function>
        <function name="BLW"/>
      </module>)");
    Remember("A");
    ASSERT_TRUE(config.LoadConfiguration());
    EXPECT_EQ(Offsets("IDENTPRESSED"), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(Offsets("TARA"), (std::vector<std::uint32_t>{3, 4, 6}));
    EXPECT_EQ(Offsets(""), (std::vector<std::uint32_t>{7, 8}));
    EXPECT_TRUE(Offsets("BLW").empty());
    EXPECT_TRUE(Offsets("ABV").empty());
    EXPECT_TRUE(Menus().empty());
}

TEST_F(BridgeConfigTest, NamesReachTheQueriesAsValuesNeverAsExpressions) {
    PutConfig(
        R"(<module name="Plain"><function name="ON"><fsuipc offset="1" size="1" data="1"/></function></module>
                 <module name='Say "Hi"'><function name="ON"><fsuipc offset="2" size="1" data="1"/></function></module>)");
    // A stored name that would widen a spliced query to every module selects none.
    Remember(R"(x" or "1"="1)");
    ASSERT_TRUE(config.LoadConfiguration());
    EXPECT_FALSE(config.HasChosenModule());
    EXPECT_FALSE(config.FindFunctionEntries("ON").has_value());
    EXPECT_EQ(Menus().size(), 1u);

    // A name holding double quotes finds its own module.
    Remember(R"(Say "Hi")");
    ASSERT_TRUE(config.LoadConfiguration());
    EXPECT_EQ(Offsets("ON"), (std::vector<std::uint32_t>{2}));
    // A function name with a quote neither breaks the query nor matches another function.
    EXPECT_TRUE(Offsets(R"(ON" or "1"="1)").empty());
}

// Module names are matched exactly, unlike function names, so "cessna" chooses nothing. The menu
// is the title, the prompt and each name, all NUL-terminated: 26 + 51 + 7 + 6 = 90 bytes, which is
// why the string is built with an explicit length and why 90 appears among the dwords.
TEST_F(BridgeConfigTest, AStoredNameDifferingInCaseShowsTheChooserWithExactText) {
    PutConfig(R"(<module name="Cessna"/><module name="Baron"/>)");
    Remember("cessna");
    ASSERT_TRUE(config.LoadConfiguration());
    EXPECT_FALSE(config.HasChosenModule());
    ASSERT_EQ(Menus().size(), 1u);
    const std::string expected(
        "SQUAWKRELAY Configuration\0"
        "Please choose one of the available configurations:\0"
        "Cessna\0Baron\0",
        90);
    EXPECT_EQ(Menus()[0], expected);
    const SimCall menu = sim.CallsOf("SimConnect_Text")[0];
    EXPECT_EQ(menu.dwords, (std::vector<std::uint32_t>{0x200, 10, 90}));
    EXPECT_EQ(menu.number, 0.0f);
}

TEST_F(BridgeConfigTest, AnAnswerPicksTheListedNameAndIsRemembered) {
    PutConfig(R"(<module name="One"/><module name="Two"/><module name="Three"/>
                 <module name="Four"><function name="ON"><fsuipc offset="4" size="1" data="1"/></function></module>
                 <module name="Five"/>)");
    ASSERT_TRUE(config.LoadConfiguration());
    ASSERT_EQ(Menus().size(), 1u);
    // Answers count from 0, so 3 picks the fourth module; the name is stored with its NUL (5 bytes
    // for "Four"), and answering shows no new menu.
    config.OnConfigurationChosen(3);
    EXPECT_EQ(Remembered(), std::string("Four\0", 5));
    EXPECT_EQ(Offsets("ON"), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(Menus().size(), 1u);
}

TEST_F(BridgeConfigTest, AnswersOutsideTheListDoNothing) {
    PutConfig(R"(<module name="One"/><module name="Two"/>)");
    ASSERT_TRUE(config.LoadConfiguration());
    for (std::uint32_t answer : {2u, 9u, 10u, sim::kMenuDisplayed, sim::kMenuTimeout}) {
        config.OnConfigurationChosen(answer);
    }
    EXPECT_EQ(Remembered(), "<none>");
    EXPECT_FALSE(config.HasChosenModule());
    EXPECT_EQ(Menus().size(), 1u);

    // A long list is shown whole, but only lines 0 to 9 can be chosen.
    std::string modules;
    for (int i = 0; i < 12; ++i) {
        modules += "<module name=\"M" + std::to_string(i) + "\"/>";
    }
    PutConfig(modules);
    ASSERT_TRUE(config.LoadConfiguration());
    // Twelve modules give a second menu that lists M11, yet answers 10 and 11 are ignored.
    ASSERT_EQ(Menus().size(), 2u);
    EXPECT_NE(Menus()[1].find(std::string("M11\0", 4)), std::string::npos);
    for (std::uint32_t answer : {10u, 11u}) {
        config.OnConfigurationChosen(answer);
    }
    EXPECT_EQ(Remembered(), "<none>");
    EXPECT_FALSE(config.HasChosenModule());
    EXPECT_EQ(Menus().size(), 2u);
}

TEST_F(BridgeConfigTest, WithUnnamedModulesAnAnswerMeansTheLineShown) {
    PutConfig(R"(<module name="One"/><module/><module name=""/>
                 <module name="Two"><function name="ON"><fsuipc offset="2" size="1" data="1"/></function></module>)");
    ASSERT_TRUE(config.LoadConfiguration());
    // Modules with no name or an empty one are left out of the list, but GetModuleName counts
    // every module in the document: position 3 is Two, position 1 (unnamed) and 4 (past the end)
    // give "". Answer 1 still means the second line shown, which is Two.
    EXPECT_EQ(config.GetModuleNames(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(config.GetModuleName(3), "Two");
    EXPECT_EQ(config.GetModuleName(1), "");
    EXPECT_EQ(config.GetModuleName(4), "");
    config.OnConfigurationChosen(1);
    EXPECT_EQ(Remembered(), std::string("Two\0", 4));
    EXPECT_EQ(Offsets("ON"), (std::vector<std::uint32_t>{2}));
}

TEST_F(BridgeConfigTest, AFailedReloadForgetsTheChoice) {
    PutConfig(
        R"(<module name="A"><function name="ON"><fsuipc offset="1" size="1" data="1"/></function></module>)");
    Remember("A");
    ASSERT_TRUE(config.LoadConfiguration());
    ASSERT_TRUE(config.HasChosenModule());
    // An unclosed root makes the reload fail, and the failure clears the choice, the function
    // lookup and the module list, not only the return value.
    shell.PutFile(kConfigFile, "<korbanelimited>");
    EXPECT_FALSE(config.LoadConfiguration());
    EXPECT_FALSE(config.HasChosenModule());
    EXPECT_FALSE(config.FindFunctionEntries("ON").has_value());
    EXPECT_TRUE(config.GetModuleNames().empty());
}

TEST_F(BridgeConfigTest, MissingAndMalformedFilesShowTheirBoxesAndEndTheProgram) {
    // With no file, the error box is shown and a quit is requested.
    EXPECT_FALSE(config.LoadConfiguration());
    EXPECT_TRUE(config.QuitRequested());
    ASSERT_EQ(shell.MessageBoxes().size(), 1u);
    EXPECT_EQ(shell.MessageBoxes()[0].text,
              "Unable to load configuration file.  Please check your installation.");
    EXPECT_EQ(shell.MessageBoxes()[0].caption, "SQUAWK RELAY");
    EXPECT_EQ(shell.MessageBoxes()[0].icon, MessageBoxIcon::Error);

    BridgeConfiguration second(platform);
    shell.PutFile(kConfigFile, "<korbanelimited>\n<squawkrelay>\n<modules>\n</squawk>\n");
    EXPECT_FALSE(second.LoadConfiguration());
    EXPECT_TRUE(second.QuitRequested());
    ASSERT_EQ(shell.MessageBoxes().size(), 2u);
    const std::string text = shell.MessageBoxes()[1].text;
    const std::string head = std::string("Error loading ") + kConfigFile + " at line 4\n";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_GT(text.size(), head.size()) << "no reason given";
    EXPECT_EQ(shell.MessageBoxes()[1].caption, "SQUAWK RELAY");
}

}  // namespace
}  // namespace zrx
