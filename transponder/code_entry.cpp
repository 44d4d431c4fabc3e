/*
 * Keeps the squawk entry state: digits go in one by one after a clear, simulator reports overwrite
 * the text, and a finished code is checked against the last sent and last reported code to decide
 * who refreshes the display.
 */
#include "transponder/code_entry.h"

#include <cctype>
#include <cstdio>

namespace zrx {

// Only digits 0 to 7 at positions 0 to 3 count. After Clear, keys 1, 2, 0, 0 give "1---", "12--",
// "120-" and then "1200" with Send, and the position returns to -1.
CodeEntry::Key CodeEntry::Digit(int digit) {
    if (enterPosition < 0 || enterPosition > 3 || digit < 0 || digit > 7) {
        return Key::Ignored;
    }
    enterData[static_cast<std::size_t>(enterPosition)] = static_cast<char>('0' + digit);
    ++enterPosition;
    if (enterPosition == 4) {
        enterPosition = -1;
        return Key::Send;
    }
    return Key::Show;
}

void CodeEntry::Clear() {
    enterData = kNoCode;
    enterPosition = 0;
}

// Overwrites the text even in the middle of an entry; later digits go on at the unchanged position
// over the reported code.
void CodeEntry::Reported(std::uint32_t code) {
    enterData = CodeText(code);
    reportedCode = enterData;
}

CodeEntry::Sent CodeEntry::MarkSent() {
    if (lastSentCode == enterData) {
        return Sent::Repeat;
    }
    lastSentCode = enterData;
    return enterData == reportedCode ? Sent::AlreadyHeld : Sent::AwaitReport;
}

std::uint32_t HexCodeValue(const std::string& text) {
    std::size_t at = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        at = 2;
    }
    std::uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const int c = std::toupper(static_cast<unsigned char>(text[at]));
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string CodeText(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%.04X", code);
    return text;
}

}  // namespace zrx
