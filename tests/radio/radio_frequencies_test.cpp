// The radio panels' arithmetic: texts, the ADF standby range and the BCD form.
#include "radio/radio_frequencies.h"

#include <gtest/gtest.h>

#include <limits>

namespace zrx {
namespace {

TEST(RadioFrequenciesTest, TextsForTheDigits) {
    struct Case {
        RadioType type;
        float kHz;
        const char* text;
        int justify;
    };
    const Case cases[] = {
        {radio_type::kCom1, 118000.0f, "118.000", 0},
        {radio_type::kCom2, 118025.0f, "118.025", 0},  // the panel's five digits: 118.02
        {radio_type::kNav1, 108150.0f, "108.150", 0},
        {radio_type::kNav2, 117950.0f, "117.950", 0},
        {radio_type::kAdf1, 345.0f, "0345.0", 1},
        {radio_type::kAdf2, 345.5f, "0345.5", 1},
        {radio_type::kAdf1, 1799.9f, "1799.9", 1},
        {radio_type::kAdf1, 1000.5f, "1000.5", 1},
        {radio_type::kAdf1, 100.0f, "0100.0", 1},
        {radio_type::kAdf2, 345.29999f, "0345.3", 1},
        {radio_type::kAdf1, 0.5f, "0000.5", 1},
        // Values no simulator sends are cut to the 15 characters a text may hold.
        {radio_type::kAdf1, 1e20f, "100000002004087", 1},
    };
    for (const Case& c : cases) {
        FrequencyText text = FormatFrequencyText(c.type, c.kHz);
        EXPECT_EQ(text.text, c.text) << c.kHz;
        EXPECT_EQ(text.justify, c.justify) << c.kHz;
    }
}

TEST(RadioFrequenciesTest, AdfStandbyStepsWrapAtBothEndsOfTheRange) {
    struct Case {
        float from;
        float step;
        float to;
    };
    const Case cases[] = {
        {1799.9f, 0.1f, 100.0f},   {1795.0f, 10.0f, 100.0f}, {100.0f, -0.1f, 1799.9f},
        {105.0f, -10.0f, 1799.9f}, {1799.9f, 0.0f, 1799.9f}, {100.0f, 0.0f, 100.0f},
        {1790.0f, 9.9f, 1799.9f},  {345.0f, 10.0f, 355.0f},  {0.0f, 0.0f, 1799.9f},
        {5000.0f, 0.0f, 100.0f},   {1799.8f, 0.1f, 1799.9f}, {100.1f, -0.1f, 100.0f},
        {1799.9f, -0.1f, 1799.8f}, {100.0f, 0.1f, 100.1f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StepAdfStandby(c.from, c.step), c.to) << c.from << " + " << c.step;
    }
    float standby = 345.0f;
    for (int i = 0; i < 10; ++i) {
        standby = StepAdfStandby(standby, 0.1f);
    }
    EXPECT_EQ(FormatFrequencyText(radio_type::kAdf1, standby).text, "0346.0");
}

TEST(RadioFrequenciesTest, AdfFrequenciesAreSentAsBcdWithTheTenthCut) {
    struct Case {
        float kHz;
        std::uint32_t bcd;
    };
    const Case cases[] = {
        {345.5f, 0x03455000u},
        {1000.0f, 0x10000000u},
        {1799.9f, 0x17999000u},
        {100.0f, 0x01000000u},
        {190.0f, 0x01900000u},
        // A standby stored a little below its tenth keeps the lower tenth.
        {345.29999f, 0x03452000u},
        {0.0f, 0x00000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeAdfBcd(c.kHz), c.bcd) << c.kHz;
    }
    // Damaged values follow the same rule (whole kHz modulo 65536, the tenth modulo 16, the
    // digits read as hexadecimal into 32 bits) and never reach undefined behaviour.
    EXPECT_EQ(EncodeAdfBcd(-345.5f), 0x19111000u);   // "65191" "11000"
    EXPECT_EQ(EncodeAdfBcd(65881.5f), 0x03455000u);  // 65881 wraps to 345
    EXPECT_EQ(EncodeAdfBcd(1e30f), 0x00000000u);
    EXPECT_EQ(EncodeAdfBcd(std::numeric_limits<float>::quiet_NaN()), 0x00000000u);
    EXPECT_EQ(EncodeAdfBcd(std::numeric_limits<float>::infinity()), 0x00000000u);
}

TEST(RadioFrequenciesTest, HexTexts) {
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"03455000", 0x03455000u},
        {"17999000", 0x17999000u},
        {"0x1A", 0x1Au},
        {"0XfF", 0xFFu},
        {"abc", 0xABCu},
        {"12G4", 0x12u},
        {"", 0u},
        {"G1", 0u},
        {"0x", 0u},
        {" 12", 0u},
        {"123456789", 0x23456789u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHexText(c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace zrx
