/*
 * Knob stepping clamps a frequency into its band, then wraps only the knob's own part; two helpers
 * check digit-coded ADF and squawk values.
 */
#include "cockpit/tuning.h"

namespace zrx {
namespace cockpit {

namespace {

constexpr std::int64_t kMHz = 1000000;

std::int64_t Clamp(const Band& band, std::int64_t hz) {
    if (hz < band.lowMHz * kMHz) {
        return band.lowMHz * kMHz;
    }
    // The last channel of the last megahertz: 136975000 Hz for the COM band.
    std::int64_t top = band.highMHz * kMHz + (kMHz - band.channelHz);
    return hz > top ? top : hz;
}

}  // namespace

std::int64_t StepFraction(const Band& band, std::int64_t hz, int direction) {
    hz = Clamp(band, hz);
    std::int64_t whole = hz / kMHz;
    std::int64_t channels = kMHz / band.channelHz;
    std::int64_t channel = (hz % kMHz) / band.channelHz;
    // Adding channels before the second modulo keeps a step down from channel 0 positive: (-1 % 40
    // + 40) % 40 is 39.
    channel = ((channel + direction) % channels + channels) % channels;
    return whole * kMHz + channel * band.channelHz;
}

std::int64_t StepWhole(const Band& band, std::int64_t hz, int direction) {
    hz = Clamp(band, hz);
    std::int64_t span = band.highMHz - band.lowMHz + 1;
    std::int64_t whole = hz / kMHz - band.lowMHz;
    // Counted from the band's first megahertz, so NAV 117 stepping up gives 0 and returns to 108.
    whole = ((whole + direction) % span + span) % span;
    return (band.lowMHz + whole) * kMHz + hz % kMHz;
}

bool DecodeAdfBcd(std::uint32_t bcd, double* kHz) {
    std::uint64_t tenthsOfHz = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
        std::uint32_t digit = (bcd >> shift) & 0xF;
        if (digit > 9) {
            return false;
        }
        tenthsOfHz = tenthsOfHz * 10 + digit;
    }
    *kHz = static_cast<double>(tenthsOfHz) / 10000.0;
    return true;
}

bool ValidSquawk(std::uint32_t bco16) {
    if (bco16 > 0xFFFF) {
        return false;
    }
    for (int shift = 0; shift < 16; shift += 4) {
        if (((bco16 >> shift) & 0xF) > 7) {
            return false;
        }
    }
    return true;
}

}  // namespace cockpit
}  // namespace zrx
