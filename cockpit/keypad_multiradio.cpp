// The keys of the multi radio panel in zrx-sim's interactive mode.
#include <cstring>
#include <string>

#include "cockpit/keypad.h"

namespace zrx {
namespace cockpit {

namespace {

// Whole-MHz knob down and up, fraction knob down and up, swap key: each pressed for a moment.
constexpr const char* kKnobKeys = "uijkp";
constexpr int kKnobSwitches[] = {15, 16, 13, 14, 1};
// The channel selector's positions 3 to 8 (shift and 3 to 8 on a US keyboard). A selector
// stays where it is put: the key holds its position's switch and lets the others go.
constexpr const char* kSelectorKeys = "#$%^&*";
constexpr int kFirstPosition = 3;

}  // namespace

std::string MultiRadioHelp(const std::string& serial) {
    return "multi radio " + serial +
           ": u/i whole down/up, j/k fraction down/up, p swap, #$%^&* selector 3-8";
}

bool KeyPad::MultiRadioKey(char key) {
    if (multiRadio_.empty() || key == '\0') {
        return false;
    }
    if (const char* at = std::strchr(kKnobKeys, key)) {
        Pulse(multiRadio_, kKnobSwitches[at - kKnobKeys]);
        return true;
    }
    if (const char* at = std::strchr(kSelectorKeys, key)) {
        const int chosen = kFirstPosition + static_cast<int>(at - kSelectorKeys);
        for (int position = kFirstPosition; position < kFirstPosition + 6; ++position) {
            if (position != chosen) {
                console_.Add("release " + multiRadio_ + " " + std::to_string(position));
            }
        }
        console_.Add("press " + multiRadio_ + " " + std::to_string(chosen));
        return true;
    }
    return false;
}

}  // namespace cockpit
}  // namespace zrx
