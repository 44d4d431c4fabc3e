/*
 * Maps single key presses to commands queued on the console runner. Each of up to three rows of
 * five letters works one panel's switches, digits answer the menu, and a few letters raise
 * simulator events or list the help. A switch key becomes a press, a hold, a release and a second
 * hold, so the runner's waits space the pulses. TakeTerminal puts standard input into
 * non-canonical, unechoed mode, and the destructor restores the saved settings only if that
 * succeeded.
 */
#include "cockpit/keypad.h"

#include <unistd.h>

#include <cstring>

namespace zrx {
namespace cockpit {

namespace {

// One row of keys per panel: whole MHz down and up, fraction down and up, transfer.
const char* const kRows[] = {"qwert", "asdfg", "zxcvb"};
// The switch numbers for the five key positions of a row, in the same order as the letters, e.g.
// 'e', the third key, pulses switch 29.
constexpr int kRowSwitches[] = {31, 32, 29, 30, 1};
// How long a key holds its switch down: long enough for the panel's switch thread to see it.
constexpr int kHoldMs = 40;

}  // namespace

KeyPad::KeyPad(CommandRunner& console, std::vector<std::string> panels)
    : console_(console), panels_(std::move(panels)) {
    // Key rows exist for only three panels, so extra serials are dropped.
    if (panels_.size() > 3) {
        panels_.resize(3);
    }
}

KeyPad::~KeyPad() {
    if (restore_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
}

void KeyPad::TakeTerminal() {
    // Does nothing when the terminal is already taken, when input is not a terminal, or when its
    // settings cannot be read; restore_ then stays false and the destructor leaves the terminal
    // alone.
    if (restore_ || !::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) {
        return;
    }
    termios raw = saved_;
    // Clearing ICANON and ECHO delivers each key as it is typed without showing it, and ISIG stays
    // set, so Ctrl-C still interrupts; VMIN 1 with VTIME 0 makes a read block until one byte
    // arrives.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void KeyPad::Pulse(const std::string& serial, int switchNumber) {
    std::string which = serial + " " + std::to_string(switchNumber);
    console_.Add("press " + which);
    // The hold after the release also spaces two presses of the same key, so the panel sees each
    // one separately.
    console_.Add("wait " + std::to_string(kHoldMs));
    console_.Add("release " + which);
    console_.Add("wait " + std::to_string(kHoldMs));
}

bool KeyPad::Feed(const std::string& bytes) {
    for (char key : bytes) {
        // Ctrl-D also quits; keys before it in the same bytes are already queued, and those after
        // it are dropped.
        if (key == 'x' || key == '\x04') {
            return true;
        }
        // The multi radio row is tried first, so its keys win over every mapping below.
        if (MultiRadioKey(key)) {
            continue;
        }
        if (key >= '0' && key <= '9') {
            console_.Add(std::string("answer ") + key);
            continue;
        }
        if (key == 'o') {
            console_.Add("raise TOGGLE_AVIONICS_MASTER");
            continue;
        }
        if (key == 'l') {
            console_.Add("raise PANEL_LIGHTS_TOGGLE");
            continue;
        }
        if (key == 'h' || key == '?') {
            for (const std::string& line : Help()) {
                console_.Add("echo " + line);
            }
            continue;
        }
        // Only rows that have a panel are searched; the '\0' check stops strchr from matching the
        // string's terminator.
        for (std::size_t row = 0; row < panels_.size(); ++row) {
            const char* at = std::strchr(kRows[row], key);
            if (key != '\0' && at != nullptr) {
                Pulse(panels_[row], kRowSwitches[at - kRows[row]]);
            }
        }
    }
    return false;
}

std::vector<std::string> KeyPad::Help() const {
    std::vector<std::string> help;
    for (std::size_t row = 0; row < panels_.size(); ++row) {
        const char* keys = kRows[row];
        help.push_back(std::string("panel ") + panels_[row] + ": " + keys[0] + "/" + keys[1] +
                       " whole down/up, " + keys[2] + "/" + keys[3] + " fraction down/up, " +
                       keys[4] + " transfer");
    }
    if (!multiRadio_.empty()) {
        help.push_back(MultiRadioHelp(multiRadio_));
    }
    help.push_back("0-9 answer the menu, o avionics on/off, l panel lights, h help, x quit");
    return help;
}

}  // namespace cockpit
}  // namespace zrx
