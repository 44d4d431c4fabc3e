// The keyboard as a cockpit: in zrx-sim's interactive mode every key turns a knob or presses a
// button of a hosted panel, answers the menu on screen or flips a switch in the simulator.
// The keys become console commands, so they act exactly as typed commands would.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "cockpit/commands.h"

namespace zrx {
namespace cockpit {

// The help line of the multi radio row.
std::string MultiRadioHelp(const std::string& serial);

class KeyPad {
  public:
    // `panels`: the serials of the panels the key rows work, in order (at most three).
    KeyPad(CommandRunner& console, std::vector<std::string> panels);
    ~KeyPad();
    KeyPad(const KeyPad&) = delete;
    KeyPad& operator=(const KeyPad&) = delete;

    // The multi radio panel that the multi radio row works (none when empty).
    void SetMultiRadio(const std::string& serial) { multiRadio_ = serial; }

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

    CommandRunner& console_;
    std::vector<std::string> panels_;
    std::string multiRadio_;
    bool restore_ = false;
    termios saved_{};
};

}  // namespace cockpit
}  // namespace zrx
