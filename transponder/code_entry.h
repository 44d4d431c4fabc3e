// The squawk code keyed in on the transponder panel: the code text, the position of the next
// digit, and what was last sent and last reported. Plain state, no output: the module asks
// it what a key does and writes the display or sends the code itself.
#pragma once

#include <cstdint>
#include <string>

namespace zrx {

// The code text of no code keyed in yet.
constexpr const char* kNoCode = "----";

struct CodeEntry {
    // What a digit key asks of the module.
    enum class Key {
        Ignored,  // no entry under way (before the first clear key, or after a code went out)
        Show,     // the digit went in; show the text
        Send,     // the fourth digit went in; send the code (the entry is over)
    };
    // Whether the module shows a code it has just sent, or leaves that to the simulator.
    enum class Sent {
        AwaitReport,  // a new code: the simulator's report brings it to the display
        Repeat,       // the code last sent again: no report will come
        AlreadyHeld,  // the code the simulator reported last: no report will come either
    };

    std::string enterData = kNoCode;
    // -1: no entry under way; 0..3: where the next digit goes.
    int enterPosition = -1;
    std::string lastSentCode;
    // The code the simulator last reported; empty before its first report.
    std::string reportedCode;

    Key Digit(int digit);
    void Clear();
    // The simulator's code (BCO16): the text takes it, the entry position stays.
    void Reported(std::uint32_t code);
    // A board was taken: any entry under way is dropped.
    void Abandon() { enterPosition = -1; }
    // The code has gone out with XPNDR_SET.
    Sent MarkSent();
};

// The code text read as hexadecimal, as the simulator's packed form wants it: upper or lower
// case, a leading "0X" skipped, digits up to the first character that is none ("1200" gives
// 0x1200; "12--" gives 0x12).
std::uint32_t HexCodeValue(const std::string& text);
// "%.04X" of a code value.
std::string CodeText(std::uint32_t code);

}  // namespace zrx
