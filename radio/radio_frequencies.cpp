#include "radio/radio_frequencies.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace zrx {

const char* const kRadioSimEventNames[radio_id::kLastSimEvent - radio_id::kFirstSimEvent + 1] = {
    "COM_RADIO_FRACT_DEC",      "COM_RADIO_FRACT_INC",     "COM_RADIO_WHOLE_DEC",
    "COM_RADIO_WHOLE_INC",      "COM_STBY_RADIO_SWAP",     "COM2_RADIO_FRACT_DEC",
    "COM2_RADIO_FRACT_INC",     "COM2_RADIO_WHOLE_DEC",    "COM2_RADIO_WHOLE_INC",
    "COM2_RADIO_SWAP",          "NAV1_RADIO_FRACT_DEC",    "NAV1_RADIO_FRACT_INC",
    "NAV1_RADIO_WHOLE_DEC",     "NAV1_RADIO_WHOLE_INC",    "NAV1_RADIO_SWAP",
    "NAV2_RADIO_FRACT_DEC",     "NAV2_RADIO_FRACT_INC",    "NAV2_RADIO_WHOLE_DEC",
    "NAV2_RADIO_WHOLE_INC",     "NAV2_RADIO_SWAP",         "ADF_COMPLETE_SET",
    "ADF2_COMPLETE_SET",        "RADIO_ADF_IDENT_DISABLE", "RADIO_ADF_IDENT_ENABLE",
    "RADIO_ADF2_IDENT_DISABLE", "RADIO_ADF2_IDENT_ENABLE",
};

FrequencyText FormatFrequencyText(RadioType type, float kHz) {
    // The panels' texts fit 16 characters; anything longer is cut, never overrun.
    char text[16];
    FrequencyText out;
    if (IsAdf(type)) {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(kHz));
        out.text = text;
        while (out.text.size() < 6) {
            out.text.insert(0, "0");
        }
        out.justify = 1;
    } else {
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(kHz) / 1000.0);
        out.text = text;
        out.justify = 0;
    }
    return out;
}

namespace {

// x87 code keeps a sum in 80 bits, where 1799.8 + 0.1 lies above the float 1799.9; the standby
// is the float, so the sum is rounded to it before the range check.
float AsStored(float value) {
    volatile float stored = value;
    return stored;
}

}  // namespace

bool InAdfStandbyRange(float kHz) {
    return static_cast<double>(kHz) >= static_cast<double>(kAdfStandbyLowest) &&
           static_cast<double>(kHz) <= static_cast<double>(kAdfStandbyHighest);
}

float StepAdfStandby(float standby, float step) {
    if (step != 0.0f) {
        standby = AsStored(standby + step);
    }
    // Compared in double against the single-precision limits, so the float 1799.9 itself
    // stays in range.
    if (static_cast<double>(standby) > static_cast<double>(kAdfStandbyHighest)) {
        standby = kAdfStandbyLowest;
    }
    if (static_cast<double>(standby) < static_cast<double>(kAdfStandbyLowest)) {
        standby = kAdfStandbyHighest;
    }
    return standby;
}

std::uint32_t EncodeAdfBcd(float kHz) {
    float wholePart = 0.0f;
    const float fraction = std::modf(kHz, &wholePart);
    // Whole kHz modulo 65536, kept in range for any value a damaged setting could hold.
    unsigned long whole = 0;
    if (std::isfinite(wholePart)) {
        double wrapped = std::fmod(static_cast<double>(wholePart), 65536.0);
        if (wrapped < 0.0) {
            wrapped += 65536.0;
        }
        whole = static_cast<unsigned long>(wrapped);
    }
    unsigned long tenths = 0;
    const float product = static_cast<float>(static_cast<double>(fraction) * 10.0);
    if (std::isfinite(product)) {
        int cut = static_cast<int>(product);  // toward zero; |product| < 10
        tenths = static_cast<unsigned long>(((cut % 16) + 16) % 16);
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.04lu%-.04lu", whole, tenths * 1000);
    return ParseHexText(digits);
}

std::uint32_t ParseHexText(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::size_t i = upper.compare(0, 2, "0X") == 0 ? 2 : 0;
    std::uint32_t value = 0;
    for (; i < upper.size(); ++i) {
        const char c = upper[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        value = (value << 4) | digit;
    }
    return value;
}

}  // namespace zrx
