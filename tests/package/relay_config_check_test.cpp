/*
 * Runs CheckRelayConfiguration on XML built from small helpers: one file that uses the relay's
 * looser spellings must pass with its summary lines and function names, and each file in a table
 * of faulty ones must give exactly one problem holding the expected text. Wrap supplies the outer
 * path down to the modules element, and Entry supplies a module "M" with one TARA function holding
 * one fsuipc entry. As a result, each case spells out only the part it breaks.
 */
#include "tests/package/relay_config_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace zrx::package {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Adds the XML declaration and the three outer levels the checker walks, so a case gives only the
// module elements.
std::string Wrap(const std::string& modules) {
    return "<?xml version=\"1.0\"?><korbanelimited><squawkrelay><modules>" + modules +
           "</modules></squawkrelay></korbanelimited>";
}

// The three values go in as raw attribute text, so cases can carry blanks, signs or bad digits
// that a number could not.
std::string Entry(const std::string& offset, const std::string& size, const std::string& data) {
    return "<module name=\"M\"><function name=\"TARA\"><fsuipc offset=\"" + offset + "\" size=\"" +
           size + "\" data=\"" + data + "\"/></function></module>";
}

TEST(RelayConfigCheck, AcceptsCleanEntriesWithTheRelaysOwnSpellings) {
    // The offsets here are written with 0x, with 0X and with no prefix. The entry with offset 9999
    // and size 99 is taken as a pause of 250, while 2147483647 is the largest value that fits in 4
    // bytes.
    RelayConfigReport report = CheckRelayConfiguration(
        Wrap("<module name=\"One\"><function name=\"tara\">"
             "<fsuipc offset=\"0x3300\" size=\"2\" data=\"-1\"/>"
             "<fsuipc offset=\"9999\" size=\"99\" data=\"250\"/>"
             "<fsuipc offset=\"0X66C0\" size=\"4\" data=\"2147483647\"/></function>"
             "<function name=\"IdentPressed\"><fsuipc offset=\"7b93\" size=\"1\" data=\"255\"/>"
             "</function></module><module name=\"Two\"/>"));
    EXPECT_THAT(report.problems, IsEmpty());
    // Each summary line gives the quoted name with its counts, here 2 functions holding 3 plus 1
    // entries. An empty module is summarized with zeros and raises no problem.
    EXPECT_THAT(report.modules,
                ElementsAre("\"One\": 2 functions, 4 entries", "\"Two\": 0 functions, 0 entries"));
    // Names are stored upper-cased in a std::set, so "tara" and "IdentPressed" come out sorted as
    // shown.
    EXPECT_THAT(report.functions, ElementsAre("IDENTPRESSED", "TARA"));
}

TEST(RelayConfigCheck, NamesEveryFault) {
    struct Case {
        std::string file;
        std::string problem;
    };
    std::string eleven;
    for (int i = 0; i < 11; ++i) {
        // M0 to M10 are all distinct, so only the count of 11 is at fault.
        eleven += "<module name=\"M" + std::to_string(i) + "\"/>";
    }
    // 255 passes in 1 byte and -1 in 2, but 256 and -129 fail in 1 byte. 4294967295 fails as data
    // at all, so data is read within 32 bits. Offset 0x9999 with size 1 is still a 1-byte write,
    // so 300 fails there.
    const Case cases[] = {
        {"<korbanelimited><squawkrelay>", "does not parse: line 1"},
        {"<korbanelimited><modules><module name=\"M\"/></modules></korbanelimited>",
         "no configuration at /korbanelimited/squawkrelay/modules/module"},
        {Wrap("<module/>"), "a configuration without a name cannot be chosen"},
        {Wrap("<module name=\"\"/>"), "a configuration without a name cannot be chosen"},
        {Wrap("<module name=\"A\"/><module name=\"A\"/>"), "two configurations are called \"A\""},
        {Wrap(eleven), "11 configurations: the chooser menu can offer ten at most"},
        {Wrap("<module name=\"M\"><function name=\"Ident Pressed\"/></module>"),
         "\"M\": \"Ident Pressed\" is no function of the transponder panel"},
        {Wrap("<module name=\"M\"><fsuipc offset=\"1\" size=\"1\" data=\"1\"/></module>"),
         "\"M\": <fsuipc> is no <function>; the relay skips it"},
        {Wrap("<module name=\"M\"><function name=\"ON\"><pause/></function></module>"),
         "\"M\" ON: <pause> is no <fsuipc>; the relay skips it"},
        {Wrap("<module name=\"M\"><function name=\"ON\"><fsuipc offset=\"1\" size=\"1\"/>"
              "</function></module>"),
         "\"M\" ON entry 1: needs offset, size and data"},
        {Wrap(Entry(" 0x3300", "1", "1")), "offset \" 0x3300\" is no hexadecimal number"},
        {Wrap(Entry("33G0", "1", "1")), "offset \"33G0\" is no hexadecimal number"},
        {Wrap(Entry("0x", "1", "1")), "offset \"0x\" is no hexadecimal number"},
        {Wrap(Entry("0x3300", "1.5", "1")), "size and data must be decimal numbers"},
        {Wrap(Entry("0x3300", "1", "+1")), "size and data must be decimal numbers"},
        {Wrap(Entry("0x3300", "4", "4294967295")),
         "size and data must be decimal numbers within 32 bits"},
        {Wrap(Entry("0", "1", "1")), "offset 0 does nothing"},
        {Wrap(Entry("0x3300", "0", "1")), "size 0 (a write is 1 to 4 bytes)"},
        {Wrap(Entry("0x3300", "5", "1")), "size 5 (a write is 1 to 4 bytes)"},
        {Wrap(Entry("0x3300", "1", "256")), "data 256 does not fit in 1 byte"},
        {Wrap(Entry("0x3300", "1", "-129")), "data -129 does not fit in 1 byte"},
        {Wrap(Entry("0x3300", "2", "65536")), "data 65536 does not fit in 2 bytes"},
        {Wrap(Entry("0x9999", "99", "-5")), "a pause of -5 milliseconds"},
        {Wrap(Entry("0x9999", "1", "300")), "data 300 does not fit in 1 byte"},
    };
    for (const Case& c : cases) {
        RelayConfigReport report = CheckRelayConfiguration(c.file);
        // Asserting the count first keeps problems[0] in range. The file text is printed on
        // failure to show which case broke.
        ASSERT_EQ(report.problems.size(), 1u) << c.file;
        // A substring match lets the checker prefix the module, function and entry, as in "\"M\"
        // ON entry 1".
        EXPECT_THAT(report.problems[0], HasSubstr(c.problem)) << c.file;
    }
}

}  // namespace
}  // namespace zrx::package
