// LED-matrix output: single LEDs, seven-segment text, the row cache and its report count.
#include <gtest/gtest.h>

#include <thread>

#include "board_rig.h"
#include "boards/last_error.h"
#include "boards/segment_font.h"

namespace zrx {
namespace {

using testing_support::BoardRig;

class OutputTest : public ::testing::Test {
  protected:
    // The enable sends a mode report of its own; clearing afterwards keeps it out of every count a
    // test makes.
    void SetUp() override {
        ASSERT_TRUE(rig.controller->EnableLedMatrix(true));
        rig.board->ClearReceived();
    }
    // Counts the row reports the board got since SetUp. With the row cache, this is the number of
    // rows that actually changed.
    int RowReports() { return rig.board->ReceivedCount(CVantrelController::kLedRowReport); }

    BoardRig rig;
};

TEST_F(OutputTest, SetLedLightsTheBitOfItsRowAndColumn) {
    struct Case {
        int led;
        int row;
        int byte;
        int bit;
    };
    // The cases fix the numbering: with i = led - 1, the row is i % 8 and the column is i / 8,
    // split into byte column / 8 and bit column % 8. For example, LED 256 gives i = 255, row 7,
    // column 31, byte 3, bit 7, and LED 9 gives row 0, byte 0, bit 1.
    const Case cases[] = {{1, 0, 0, 0}, {8, 7, 0, 0}, {9, 0, 0, 1}, {65, 0, 1, 0}, {256, 7, 3, 7}};
    for (const Case& c : cases) {
        ASSERT_EQ(rig.controller->SetLed(c.led, true), 0);
        auto rows = rig.board->LedRows();
        // All 8 rows by 4 bytes are checked, so a stray bit anywhere fails the case, not only a
        // missing one.
        for (int row = 0; row < 8; ++row) {
            for (int byte = 0; byte < 4; ++byte) {
                int expected = row == c.row && byte == c.byte ? 1 << c.bit : 0;
                EXPECT_EQ(rows[row][byte], expected) << "LED " << c.led;
            }
        }
        EXPECT_TRUE(rig.board->Led(c.led));
        // Darkening the LED again leaves an all-dark matrix for the next case.
        ASSERT_EQ(rig.controller->SetLed(c.led, false), 0);
    }
}

TEST_F(OutputTest, SetLedSendsOnlyChangesAndRejectsBadNumbers) {
    // Numbers outside 1..256 return -1 and send no row report.
    EXPECT_EQ(rig.controller->SetLed(257, true), -1);
    EXPECT_EQ(rig.controller->SetLed(0, true), -1);
    EXPECT_EQ(RowReports(), 0);
    EXPECT_EQ(rig.controller->SetLed(3, false), 0);  // already dark
    EXPECT_EQ(RowReports(), 0);
    EXPECT_EQ(rig.controller->SetLed(3, true), 0);
    // The repeat finds the bit already set in the cache, so two calls make only one report.
    EXPECT_EQ(rig.controller->SetLed(3, true), 0);
    EXPECT_EQ(RowReports(), 1);

    // With the matrix disabled, SetLed, WriteDisplay and WriteRow each return -3 rather than the
    // -1 of a bad argument.
    ASSERT_TRUE(rig.controller->EnableLedMatrix(false));
    EXPECT_EQ(rig.controller->SetLed(3, true), -3);
    EXPECT_EQ(rig.controller->WriteDisplay(1, "1"), -3);
    EXPECT_EQ(rig.controller->WriteRow(0, 1, 1, 1, 1), -3);
}

TEST_F(OutputTest, EnablingTheMatrixTwiceSendsNothing) {
    EXPECT_TRUE(rig.controller->EnableLedMatrix(true));
    ASSERT_TRUE(rig.controller->EnableLedMatrix(false));
    EXPECT_TRUE(rig.controller->EnableLedMatrix(false));
    // Only the disable sends a mode report: SetUp cleared the first enable's, and a call in the
    // state already set sends nothing yet still returns true.
    EXPECT_EQ(rig.board->ReceivedCount(CVantrelController::kLedModeReport), 1);
    EXPECT_FALSE(rig.board->LedMatrixOn());
}

TEST_F(OutputTest, WriteDisplayPlacesDigitsAndPoints) {
    struct Case {
        int position;
        const char* text;
        int width;
        int justify;
        char pad;
        int firstColumn;
        int columns;
        const char* shown;
    };
    // Width counts digits, not points, and a point shares the column of the digit before it.
    // Justify 0 keeps the first width digits and pads after them; justify 1 keeps the last ones
    // and pads before them. So "12.5" at width 5, right-justified, shows two pad columns, then 1,
    // 2. and 5. Position is 1-based while firstColumn is 0-based.
    const Case cases[] = {
        {1, "12.5", 5, 1, ' ', 0, 5, "  12.5"},
        {1, "12.5", 5, 0, '0', 0, 5, "12.500"},
        {1, "118.000", 5, 0, ' ', 0, 6, "118.00 "},  // the first five digits
        {6, "10345.5", 5, 1, ' ', 5, 5, "0345.5"},   // the last five digits
        {1, "108.70", -1, 0, ' ', 0, 6, "108.70 "},
        {3, ".5", -1, 0, ' ', 0, 5, "   .5 "},  // a leading point has a column
        {1, "-HELP-", -1, 0, ' ', 0, 6, "-HELP-"},
        {1, "12", 4, 7, ' ', 0, 4, "    "},        // no such justification: nothing
        {1, "1.5", 0, 0, ' ', 0, 3, "   "},        // width 0: no digit, no point
        {1, "1.2.3.", 2, 0, ' ', 0, 4, "1.2.  "},  // two digits count two points only
        {1, "1.2.3.", 2, 1, ' ', 0, 4, "2.3.  "},  // ... counted from either end
    };
    for (const Case& c : cases) {
        rig.board->ClearReceived();
        // Eight blanks from position 1 erase the columns the earlier cases check, so each
        // expectation sees only its own text.
        ASSERT_EQ(rig.controller->WriteDisplay(1, "        "), 0);
        ASSERT_EQ(rig.controller->WriteDisplay(c.position, c.text, c.width, c.justify, c.pad), 0)
            << c.text;
        EXPECT_EQ(rig.board->DisplayText(c.firstColumn, c.columns), c.shown) << c.text;
    }
}

TEST_F(OutputTest, EightsWithPointsLightEverySegment) {
    // Ten eights, each with its point, fill columns 0 to 9.
    ASSERT_EQ(rig.controller->WriteDisplay(1, "8.8.8.8.8.8.8.8.8.8.", -1, 0, ' '), 0);
    for (int column = 0; column < 10; ++column) {
        EXPECT_EQ(rig.board->ColumnSegments(column), 0xFF) << column;
    }
    EXPECT_EQ(rig.board->ColumnSegments(10), 0);
    // All ten columns touch every one of the 8 rows, yet the whole text costs exactly 8 row
    // reports, one per changed row.
    EXPECT_EQ(RowReports(), 8);
}

TEST_F(OutputTest, DigitsBeyondTheLastColumnAreDroppedAndTheRestWritten) {
    ASSERT_EQ(rig.controller->SetLed(1, true), 0);  // column 0 must survive
    // Position 30 is column 29, so only 1, 2 and 3 fit in columns 29 to 31 and the 4 is dropped.
    // LED 1 keeps its bit because the other bits of each row are kept as they were.
    ASSERT_EQ(rig.controller->WriteDisplay(30, "1234", -1, 0, ' '), 0);
    EXPECT_EQ(rig.board->DisplayText(28, 4), " 123");
    EXPECT_TRUE(rig.board->Led(1));
    // Text wholly past the last column, or before the first, changes nothing yet still returns 0.
    EXPECT_EQ(rig.controller->WriteDisplay(40, "88", -1, 0, ' '), 0);
    EXPECT_EQ(rig.controller->WriteDisplay(-5, "88", -1, 0, ' '), 0);
    EXPECT_EQ(rig.board->DisplayText(28, 4), " 123");
}

TEST_F(OutputTest, OnlyChangedRowsAreSent) {
    ASSERT_EQ(rig.controller->WriteDisplay(1, "118.00", -1, 0, ' '), 0);
    int first = RowReports();
    // The identical text finds every row already cached and sends nothing.
    ASSERT_EQ(rig.controller->WriteDisplay(1, "118.00", -1, 0, ' '), 0);
    EXPECT_EQ(RowReports(), first);
    // 0 -> 5 changes segments b, e and g only (rows 1, 4 and 6).
    ASSERT_EQ(rig.controller->WriteDisplay(1, "118.05", -1, 0, ' '), 0);
    EXPECT_EQ(RowReports(), first + 3);
    EXPECT_EQ(rig.board->DisplayText(0, 5), "118.05");
}

TEST_F(OutputTest, AFailedRowWriteStopsTheTextAndKeepsTheCacheTrue) {
    // Only the first write times out. That write is row 0 of the digit, and WriteDisplay stops
    // there with -1.
    rig.board->TimeOutWrites(1);
    EXPECT_EQ(rig.controller->WriteDisplay(1, "8", -1, 0, ' '), -1);
    EXPECT_EQ(RowReports(), 0);  // row 0 failed; rows 1..7 were not tried
    EXPECT_EQ(GetLastDeviceError(), kErrorTimeout);
    // The failed row was not cached as sent, so writing again completes the digit.
    EXPECT_EQ(rig.controller->WriteDisplay(1, "8", -1, 0, ' '), 0);
    // An 8 without its point changes 7 of the 8 rows, and all of them reach the board on this
    // call, row 0 included.
    EXPECT_EQ(RowReports(), 7);
    EXPECT_EQ(rig.board->DisplayText(0, 1), "8");
}

TEST_F(OutputTest, WriteRowKeepsColumnsGivenAsMinusOne) {
    ASSERT_EQ(rig.controller->WriteRow(2, 0x11, 0x22, 0x33, 0x44), 0);
    // A -1 leaves that byte of the row unchanged, so bytes 0 and 3 keep 0x11 and 0x44 while byte 1
    // becomes 0x55.
    ASSERT_EQ(rig.controller->WriteRow(2, -1, 0x55, -1, -1), 0);
    auto rows = rig.board->LedRows();
    EXPECT_EQ(rows[2][0], 0x11);
    EXPECT_EQ(rows[2][1], 0x55);
    EXPECT_EQ(rows[2][3], 0x44);
    // Rows run 0 to 7, so row 8 gives -1.
    EXPECT_EQ(rig.controller->WriteRow(8, 0, 0, 0, 0), -1);
}

TEST_F(OutputTest, TwoThreadsLightingOneRowLoseNothing) {
    // LEDs 1, 9, 17, ... share row 0; each thread lights every other one.
    auto light = [&](int start) {
        // Thread a lights 1, 17, 33 and so on, thread b lights 9, 25, 41 and so on; with i = led -
        // 1 every one of them is in row 0.
        for (int led = start; led <= 256; led += 16) {
            rig.controller->SetLed(led, true);
        }
    };
    std::thread a(light, 1), b(light, 9);
    a.join();
    b.join();
    for (int led = 1; led <= 256; led += 8) {
        EXPECT_TRUE(rig.board->Led(led)) << led;
    }
    // Each of the 32 calls changes row 0 and sends its own report; a lost update would leave one
    // of the LEDs above dark.
    EXPECT_EQ(RowReports(), 32);
}

TEST(SegmentFontTest, MatchesTheTable) {
    struct Case {
        char c;
        std::uint8_t code;
    };
    // Look-alike characters share a code, such as '0' and 'O' or '2', 'z' and 'Z'. Characters
    // outside the table, '@' and bytes 0x80 and up included, give 0.
    const Case cases[] = {{'0', 0x3F}, {'O', 0x3F},    {'1', 0x06},   {'I', 0x06},  {'2', 0x5B},
                          {'z', 0x5B}, {'5', 0x6D},    {'s', 0x6D},   {'8', 0x7F},  {'B', 0x7F},
                          {'9', 0x67}, {'q', 0x67},    {'-', 0x40},   {'\'', 0x40}, {'.', 0x80},
                          {'#', 0x04}, {'i', 0x04},    {'$', 0x08},   {'_', 0x08},  {'w', 0x2A},
                          {'M', 0x15}, {'m', 0x14},    {' ', 0x00},   {'Z', 0x5B},  {'f', 0x71},
                          {'@', 0x00}, {'\x80', 0x00}, {'\xFF', 0x00}};
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentCode(c.c), c.code) << c.c;
    }
}

}  // namespace
}  // namespace zrx
