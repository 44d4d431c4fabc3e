// The code entry as a table: keys and reports in, the code text, the entry position and what
// each key asks of the module out.
#include "transponder/code_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrx {
namespace {

// One step: "c" clear key, "0".."7" digit keys, "r1234" a report of the code, "a" a board
// taken, "s" the code sent (after a key asked for it). `outcome` is what the step gave:
// "ignored", "show", "send", or for "s" "await", "repeat", "held"; empty for the others.
struct Step {
    std::string input;
    std::string outcome;
    std::string text;
    // The entry position after the step: -1 while no entry is under way (before the first clear,
    // after the fourth digit, or after a board is taken), otherwise the index the next digit
    // writes to.
    int position;
};

// Turns one step's input into a call on the entry and names its result; clear, abandon and report
// steps always give an empty outcome.
std::string Apply(CodeEntry& entry, const std::string& input) {
    if (input == "c") {
        entry.Clear();
        return "";
    }
    if (input == "a") {
        entry.Abandon();
        return "";
    }
    if (input == "s") {
        switch (entry.MarkSent()) {
            case CodeEntry::Sent::AwaitReport:
                return "await";
            case CodeEntry::Sent::Repeat:
                return "repeat";
            case CodeEntry::Sent::AlreadyHeld:
                return "held";
        }
    }
    if (input[0] == 'r') {
        // The code text after 'r' is read as hexadecimal, so "r7700" reports 0x7700.
        entry.Reported(HexCodeValue(input.substr(1)));
        return "";
    }
    // Any other input is taken as a digit key, so '7' becomes 7.
    switch (entry.Digit(input[0] - '0')) {
        case CodeEntry::Key::Ignored:
            return "ignored";
        case CodeEntry::Key::Show:
            return "show";
        case CodeEntry::Key::Send:
            return "send";
    }
    return "?";
}

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(CodeEntryTest, KeysAndReports) {
    // In the mid-entry report case, the report replaces the text with 4321 but keeps position 2,
    // so key 5 writes the third place, giving 4351, and 6 fills the last, giving 4356. MarkSent
    // answers Repeat when the code matches the one sent before, and AlreadyHeld when it matches
    // the code the simulator last reported.
    const std::vector<Case> cases = {
        {"digits before the first clear only log",
         {{"1", "ignored", "----", -1}, {"7", "ignored", "----", -1}}},
        {"a code keyed in goes out on its fourth digit",
         {{"c", "", "----", 0},
          {"7", "show", "7---", 1},
          {"7", "show", "77--", 2},
          {"0", "show", "770-", 3},
          {"0", "send", "7700", -1},
          {"s", "await", "7700", -1},
          {"r7700", "", "7700", -1},
          {"1", "ignored", "7700", -1}}},
        {"the same code twice: the second one is shown by the module",
         {{"c", "", "----", 0},
          {"1", "show", "1---", 1},
          {"2", "show", "12--", 2},
          {"0", "show", "120-", 3},
          {"0", "send", "1200", -1},
          {"s", "await", "1200", -1},
          {"c", "", "----", 0},
          {"1", "show", "1---", 1},
          {"2", "show", "12--", 2},
          {"0", "show", "120-", 3},
          {"0", "send", "1200", -1},
          {"s", "repeat", "1200", -1}}},
        {"the code the simulator holds, never sent: shown by the module",
         {{"r1200", "", "1200", -1},
          {"c", "", "----", 0},
          {"1", "show", "1---", 1},
          {"2", "show", "12--", 2},
          {"0", "show", "120-", 3},
          {"0", "send", "1200", -1},
          {"s", "held", "1200", -1}}},
        {"a report mid-entry: later digits write into it",
         {{"c", "", "----", 0},
          {"1", "show", "1---", 1},
          {"2", "show", "12--", 2},
          {"r4321", "", "4321", 2},
          {"5", "show", "4351", 3},
          {"6", "send", "4356", -1},
          {"s", "await", "4356", -1}}},
        {"a board taken mid-entry leaves the entry idle",
         {{"c", "", "----", 0},
          {"1", "show", "1---", 1},
          {"a", "", "1---", -1},
          {"2", "ignored", "1---", -1},
          {"c", "", "----", 0}}},
        {"a code of five digits from the simulator",
         {{"r12345", "", "12345", -1}, {"c", "", "----", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry for each case, so no state from one case reaches the next.
        CodeEntry entry;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " " + step.input);
            EXPECT_EQ(Apply(entry, step.input), step.outcome);
            // The public fields are checked after every step, not only at the end.
            EXPECT_EQ(entry.enterData, step.text);
            EXPECT_EQ(entry.enterPosition, step.position);
        }
    }
}

// HexCodeValue reads hex digits up to the first other character, so "12--" is 0x12 and both "----"
// and "" give 0, and it accepts a 0x or 0X prefix; CodeText pads to four digits and writes a fifth
// when the value needs one.
TEST(CodeEntryTest, CodeTextsAsNumbers) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"1200", 0x1200}, {"7700", 30464}, {"0000", 0},      {"12--", 0x12},
        {"----", 0},      {"0x1a", 0x1A},  {"0X7A0", 0x7A0}, {"", 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(HexCodeValue(text), value) << text;
    }
    EXPECT_EQ(CodeText(0x1200), "1200");
    EXPECT_EQ(CodeText(0), "0000");
    EXPECT_EQ(CodeText(0x12345), "12345");
}

}  // namespace
}  // namespace zrx
