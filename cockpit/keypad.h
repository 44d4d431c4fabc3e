// The keyboard as a cockpit: in zrx-sim's interactive mode every key turns a knob or presses a
// button of a hosted panel, answers the menu on screen or flips a switch in the simulator.
// The keys become console commands, so they act exactly as typed commands would.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cockpit/commands.h"

namespace zrx {
namespace cockpit {

// The help line of the multi radio row.
std::string MultiRadioHelp(const std::string& serial);
// The help line of the transponder's keys.
std::string TransponderHelp(const std::string& serial);

class KeyPad {
  public:
    // `panels`: the serials of the panels the key rows work, in order (at most three).
    KeyPad(CommandRunner& console, std::vector<std::string> panels);
    ~KeyPad();
    KeyPad(const KeyPad&) = delete;
    KeyPad& operator=(const KeyPad&) = delete;

    // The multi radio panel that the multi radio row works (none when empty).
    void SetMultiRadio(const std::string& serial) { multiRadio_ = serial; }
    // The transponder panel its keys work; its digit keys key in the code unless a menu is
    // on screen.
    void SetTransponder(const std::string& serial, std::function<bool()> menuOnScreen);
    // Releases IDENT once its key has stopped repeating; called from the loop.
    void Tick();

    // Takes the terminal's keys one by one, without echo, when standard input is one;
    // restored by the destructor. Ctrl-C still interrupts.
    void TakeTerminal();
    // Turns the keys in `bytes` into commands. True when a key asked to quit.
    bool Feed(const std::string& bytes);
    std::vector<std::string> Help() const;

  private:
    void Pulse(const std::string& serial, int switchNumber);
    // The multi radio row; false for a key that is not in it.
    bool MultiRadioKey(char key);
    // The transponder's keys (keypad_transponder.cpp); false for a key that is none of them.
    bool TransponderKey(char key);
    // Turns a selector to its next position: the old position's switch opens, the new one's
    // closes.
    void Turn(int first, int count, int* position);

    CommandRunner& console_;
    std::vector<std::string> panels_;
    std::string multiRadio_;
    std::string transponder_;
    std::function<bool()> menuOnScreen_;
    int mode_ = -1;  // selector positions, -1 before the first turn
    int side_ = -1;
    int status_ = -1;
    bool identHeld_ = false;
    bool identRepeats_ = false;
    std::chrono::steady_clock::time_point identLast_;
    bool restore_ = false;
    termios saved_{};
};

}  // namespace cockpit
}  // namespace zrx
