// The arithmetic of the radio panels: frequency texts, the ADF standby range, and the BCD form
// in which an ADF frequency is sent.
#pragma once

#include <cstdint>
#include <string>

#include "radio/radio_types.h"

namespace zrx {

// What a panel's five digits are given for a frequency: ADF "%.1f" padded with leading zeros
// to six characters and right-justified; COM and NAV the MHz value "%.3f", left-justified
// (the panel shows its first five digits).
struct FrequencyText {
    std::string text;
    int justify = 0;
};
FrequencyText FormatFrequencyText(RadioType type, float kHz);

// The ADF standby range, inclusive.
constexpr float kAdfStandbyLowest = 100.0f;
constexpr float kAdfStandbyHighest = 1799.9f;
bool InAdfStandbyRange(float kHz);
// Adds `step` (when not 0) and wraps a value outside the range to its other end.
float StepAdfStandby(float standby, float step);

// The ADF frequency as the simulator takes it: BCD digits of the whole kHz (four) and of the
// tenth followed by three zeros (four), so 345.5 kHz gives 0x03455000. The tenth is cut, not
// rounded, from a single-precision product.
std::uint32_t EncodeAdfBcd(float kHz);

// Hexadecimal digits from the start of a text (any case, an optional leading "0x"), up to the
// first other character; an empty or non-hex text gives 0.
std::uint32_t ParseHexText(const std::string& text);

}  // namespace zrx
