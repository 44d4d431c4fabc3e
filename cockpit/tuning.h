// The radio tuning rules of the stand-in simulator. Frequencies are whole hertz.
#pragma once

#include <cstdint>

namespace zrx {
namespace cockpit {

struct Band {
    std::int64_t lowMHz;     // first whole megahertz
    std::int64_t highMHz;    // last whole megahertz
    std::int64_t channelHz;  // channel spacing
};

constexpr Band kComBand{118, 136, 25000};  // 118.000 - 136.975
constexpr Band kNavBand{108, 117, 50000};  // 108.00 - 117.95

// One step of the fractional knob: the channel up or down within the same megahertz, the
// fraction wrapping around (x.975 + 25 kHz = x.000) and the megahertz unchanged. A
// frequency off the channel grid first drops to the channel below it.
std::int64_t StepFraction(const Band& band, std::int64_t hz, int direction);

// One step of the whole-megahertz knob, wrapping from the band's last megahertz to its first
// and back; the fraction is kept. A frequency outside the band comes back into it first.
std::int64_t StepWhole(const Band& band, std::int64_t hz, int direction);

// An ADF frequency from its BCD form (eight decimal digits in units of 0.1 Hz: 0x03455000 is
// 345.5 kHz). False when a digit is not 0-9.
bool DecodeAdfBcd(std::uint32_t bcd, double* kHz);

// A squawk code in its BCO16 form (four octal digits, one per 4-bit group). False when a
// digit is above 7 or the value has more than four digits.
bool ValidSquawk(std::uint32_t bco16);

}  // namespace cockpit
}  // namespace zrx
