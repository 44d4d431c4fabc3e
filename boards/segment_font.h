// The seven-segment code of a character: bit 0 = segment a ... bit 6 = segment g, bit 7 =
// the decimal point. Characters without a shape (space, every byte from 0x80) are 0.
#pragma once

#include <cstdint>

namespace zrx {

std::uint8_t SegmentCode(char c);

}  // namespace zrx
