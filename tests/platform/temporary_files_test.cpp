/*
 * Checks how a writer's temporary file is named and read back. TemporaryFileName joins a prefix, a
 * process id and a counter with a dash. TemporaryFileWriter accepts only names made of the exact,
 * case-sensitive prefix followed by two nonempty decimal numbers, the first no larger than
 * 4294967295, and it reports that first number as the writer.
 */
#include "platform/common/temporary_files.h"

#include <gtest/gtest.h>

#include <string>

namespace zrx {
namespace {

TEST(TemporaryFilesTest, TellsTheWriterOfItsOwnNamesOnly) {
    const std::string prefix = ".EXE.XML.tmp-";
    EXPECT_EQ(TemporaryFileName(prefix, 4242, 7), ".EXE.XML.tmp-4242-7");
    EXPECT_EQ(TemporaryFileName(std::wstring(L"EXE.XML.tmp-"), 8, 0), L"EXE.XML.tmp-8-0");
    struct Case {
        const char* name;
        bool temporary;
        unsigned long writer;
    };
    const Case cases[] = {
        {".EXE.XML.tmp-4242-7", true, 4242},
        {".EXE.XML.tmp-4294967295-12", true, 4294967295ul},
        {".EXE.XML.tmp-4294967296-0", false, 0},  // no process id is that large
        {".EXE.XML.tmp-4242", false, 0},
        {".EXE.XML.tmp-4242-", false, 0},
        {".EXE.XML.tmp--1", false, 0},
        {".EXE.XML.tmp-42a-1", false, 0},
        {".EXE.XML.tmp-42-1x", false, 0},
        {".EXE.XML.tmp-notes", false, 0},
        {".EXE.XML.tmp-", false, 0},
        {".exe.xml.tmp-42-1", false, 0},
        {"EXE.XML", false, 0},
    };
    for (const Case& c : cases) {
        // Reset for each case, so every refused name must still show 0 afterwards.
        unsigned long writer = 0;
        EXPECT_EQ(TemporaryFileWriter(std::string(c.name), prefix, &writer), c.temporary) << c.name;
        EXPECT_EQ(writer, c.writer) << c.name;
    }
}

}  // namespace
}  // namespace zrx
