// The keys of the transponder panel in zrx-sim's interactive mode.
#include <string>

#include "cockpit/keypad.h"

namespace zrx {
namespace cockpit {

namespace {

// The transponder's switches: digit keys 0-7 are 1-8; the selectors' first positions and
// position counts.
constexpr int kDigit0 = 1;
constexpr int kClear = 11;
constexpr int kIdent = 12;
constexpr int kMode = 17;
constexpr int kModes = 5;
constexpr int kSide = 9;
constexpr int kSides = 2;
constexpr int kStatus = 22;
constexpr int kStatuses = 3;
// The keys besides the digits.
constexpr char kClearKey = '-';
constexpr char kIdentKey = ' ';
constexpr char kModeKey = 'm';
constexpr char kSideKey = 'n';
constexpr char kStatusKey = 'y';
// A terminal sends no key-up: IDENT is let go once its key stops repeating. The first repeat
// comes after the keyboard's delay, the later ones quickly.
constexpr std::chrono::milliseconds kIdentFirstRepeat(700);
constexpr std::chrono::milliseconds kIdentRepeat(150);

}  // namespace

std::string TransponderHelp(const std::string& serial) {
    return "transponder " + serial +
           ": 0-7 code digits (while no menu is on screen), - clear, space IDENT (held while "
           "the key is down), m mode, n left/right, y status (each turns its selector one "
           "position on)";
}

void KeyPad::SetTransponder(const std::string& serial, std::function<bool()> menuOnScreen) {
    transponder_ = serial;
    menuOnScreen_ = std::move(menuOnScreen);
}

void KeyPad::Turn(int first, int count, int* position) {
    if (*position >= 0) {
        console_.Add("release " + transponder_ + " " + std::to_string(first + *position));
    }
    *position = (*position + 1) % count;
    console_.Add("press " + transponder_ + " " + std::to_string(first + *position));
}

bool KeyPad::TransponderKey(char key) {
    if (transponder_.empty()) {
        return false;
    }
    if (key >= '0' && key <= '7') {
        if (menuOnScreen_ && menuOnScreen_()) {
            return false;  // the digit answers the menu
        }
        Pulse(transponder_, kDigit0 + (key - '0'));
    } else if (key == kClearKey) {
        Pulse(transponder_, kClear);
    } else if (key == kIdentKey) {
        if (!identHeld_) {
            console_.Add("press " + transponder_ + " " + std::to_string(kIdent));
            identHeld_ = true;
            identRepeats_ = false;
        } else {
            identRepeats_ = true;
        }
        identLast_ = std::chrono::steady_clock::now();
    } else if (key == kModeKey) {
        Turn(kMode, kModes, &mode_);
    } else if (key == kSideKey) {
        Turn(kSide, kSides, &side_);
    } else if (key == kStatusKey) {
        Turn(kStatus, kStatuses, &status_);
    } else {
        return false;
    }
    return true;
}

void KeyPad::Tick() {
    if (identHeld_ && std::chrono::steady_clock::now() - identLast_ >=
                          (identRepeats_ ? kIdentRepeat : kIdentFirstRepeat)) {
        console_.Add("release " + transponder_ + " " + std::to_string(kIdent));
        identHeld_ = false;
    }
}

}  // namespace cockpit
}  // namespace zrx
