/*
 * Interprets cockpit script lines against a simulated world and its virtual boards. Cockpit keeps
 * the hosted boards and their trace hooks, while CommandRunner queues lines and Step runs them in
 * order. A line that starts a wait holds the queue until its time passes or its condition holds. A
 * condition wait fails with a narrated message once the limit set by `limit` passes, and with
 * stopOnError any failure drops the queued and later lines. Numbers in commands go through one
 * parser for decimal, floating and 0x hexadecimal forms, then are narrowed per use to dwords or
 * bounded integers.
 */
#include "cockpit/commands.h"

#include "cockpit/desktop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zrx {
namespace cockpit {

namespace {

// All-blank text gives an empty string; otherwise both ends lose spaces, tabs, CR and LF.
std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The first word and the rest, both trimmed.
std::pair<std::string, std::string> Split(const std::string& text) {
    std::string trimmed = Trim(text);
    // Only spaces and tabs separate the first word: "press  0A1B2C3D 5" gives "press" and
    // "0A1B2C3D 5".
    std::size_t blank = trimmed.find_first_of(" \t");
    if (blank == std::string::npos) {
        return {trimmed, {}};
    }
    return {trimmed.substr(0, blank), Trim(trimmed.substr(blank))};
}

// A text as written, without the double quotes around it if it has them.
std::string Unquote(const std::string& text) {
    std::string trimmed = Trim(text);
    // Only a matching pair of quotes at both ends is removed; a lone quote stays, and so do quotes
    // inside.
    if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
        return trimmed.substr(1, trimmed.size() - 2);
    }
    return trimmed;
}

bool ParseNumber(const std::string& text, double* value) {
    std::string trimmed = Trim(text);
    if (trimmed.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // A 0x prefix needs at least one more character; the hex digits are read as unsigned and
    // converted to double, so 0x10 gives 16.
    if (trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')) {
        unsigned long long bits = std::strtoull(trimmed.c_str() + 2, &end, 16);
        *value = static_cast<double>(bits);
    } else {
        *value = std::strtod(trimmed.c_str(), &end);
    }
    // Success needs no range error and the whole trimmed text used up, so "12abc" is refused.
    return errno == 0 && end != nullptr && *end == '\0';
}

bool ParseDword(const std::string& text, std::uint32_t* value) {
    double number;
    // Whole numbers from -2147483648 to 4294967295 are accepted so that signed and unsigned forms
    // both fit; negatives wrap in the conversion, -1 becoming 0xFFFFFFFF, and 1.5 is refused.
    if (!ParseNumber(text, &number) || number < -2147483648.0 || number > 4294967295.0 ||
        number != static_cast<double>(static_cast<long long>(number))) {
        return false;
    }
    *value = static_cast<std::uint32_t>(static_cast<long long>(number));
    return true;
}

bool ParseInt(const std::string& text, long* value) {
    double number;
    // Limited to whole values within one billion either way, so 2.0 passes and 2.5 does not.
    if (!ParseNumber(text, &number) || number < -1e9 || number > 1e9 ||
        number != static_cast<double>(static_cast<long>(number))) {
        return false;
    }
    *value = static_cast<long>(number);
    return true;
}

std::string Number(double value) {
    char text[40];
    // %.10g keeps up to ten significant digits and drops trailing zeros, so 3.0 prints as 3.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

Cockpit::Cockpit(SimWorld& world, VirtualHid* hid, Print print)
    : world_(world), hid_(hid), print_(std::move(print)) {}

bool Cockpit::AddBoard(const std::string& kind, const std::string& serial, std::string* error) {
    // Boards can be added only when the cockpit was given a VirtualHid.
    if (hid_ == nullptr) {
        *error = "no boards are hosted (zrx-sim was started with --no-boards)";
        return false;
    }
    // The serial must be exactly eight characters from 0-9 and A-F; lower-case letters are
    // refused.
    if (serial.size() != 8 || serial.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        *error = "a serial number is eight upper-case hexadecimal digits";
        return false;
    }
    if (Board(serial)) {
        *error = "board " + serial + " is there already";
        return false;
    }
    EepromImage eeprom;
    if (kind == "radio") {
        eeprom = MakeEeprom(eeprom_presets::RadioPanel());
    } else if (kind == "multiradio") {
        eeprom = MakeEeprom(eeprom_presets::MultiRadioPanel());
    } else if (kind == "transponder") {
        eeprom = MakeEeprom(eeprom_presets::TransponderPanel());
    } else if (kind == "blank") {
        eeprom = BlankEeprom();
    } else {
        *error = "board kinds are radio, multiradio, transponder and blank";
        return false;
    }
    VirtualBoardConfig config;
    config.serial = serial;
    // The new board is hooked to the trace at once, so its reports are logged from the start
    // whenever a trace is set.
    std::shared_ptr<VirtualBoard> board = hid_->AddBoard(config, eeprom);
    hosted_.push_back({serial, kind, board});
    TraceBoard(*board);
    Narrate("board " + serial + " (" + kind + ") plugged in");
    return true;
}

bool Cockpit::SetPlugged(const std::string& serial, bool plugged, std::string* error) {
    std::shared_ptr<VirtualBoard> board = Board(serial);
    // Only boards this cockpit added are found; unplugging keeps the board in hosted_, so it can
    // be plugged in again.
    if (!board || hid_ == nullptr) {
        *error = "no board " + serial;
        return false;
    }
    if (plugged) {
        hid_->Plug(*board);
    } else {
        hid_->Unplug(*board);
    }
    Narrate("board " + serial + (plugged ? " plugged in" : " pulled out"));
    return true;
}

std::shared_ptr<VirtualBoard> Cockpit::Board(const std::string& serial) const {
    for (const HostedBoard& hosted : hosted_) {
        if (hosted.serial == serial) {
            return hosted.board;
        }
    }
    return nullptr;
}

// Every hosted board is hooked again, so passing null removes the observers.
void Cockpit::SetTrace(Trace* trace) {
    trace_ = trace;
    for (const HostedBoard& hosted : hosted_) {
        TraceBoard(*hosted.board);
    }
}

void Cockpit::TraceBoard(VirtualBoard& board) {
    if (trace_ == nullptr) {
        board.SetOutputObserver(nullptr);
        return;
    }
    // The observer keeps its own copies of the trace pointer and serial, so later changes to
    // trace_ reach installed observers only through SetTrace.
    Trace* trace = trace_;
    std::string serial = board.Serial();
    board.SetOutputObserver(
        [trace, serial](int interfaceNumber, const std::uint8_t* report, std::size_t length) {
            trace->Line("report", serial + " " + std::to_string(interfaceNumber) + " " +
                                      HexBytes(report, length));
        });
}

CommandRunner::CommandRunner(std::string source, Cockpit& cockpit, bool stopOnError)
    : source_(std::move(source)), cockpit_(cockpit), stopOnError_(stopOnError) {}

void CommandRunner::Add(const std::string& line) {
    // Every added line is counted, dropped ones included, so numbers in messages match the source.
    ++lineNumber_;
    // After a failure with stopOnError, later lines are still counted but no longer queued.
    if (!failed_) {
        lines_.push_back({lineNumber_, line});
    }
}

std::uint64_t CommandRunner::WakeAt() const {
    // When not waiting, 0 asks for an immediate Step if lines are queued, and the maximum means
    // nothing is due. While waiting, the deadline is returned, for condition waits too, whose
    // conditions are checked only when Step runs.
    if (!waiting_) {
        return lines_.empty() ? std::numeric_limits<std::uint64_t>::max() : 0;
    }
    return waitUntil_;
}

void CommandRunner::Fail(const Line& line, const std::string& error) {
    cockpit_.Narrate(source_ + ":" + std::to_string(line.number) + ": " + error);
    // Without stopOnError the error is only narrated, and the runner goes on with the next line.
    if (stopOnError_) {
        failed_ = true;
        lines_.clear();
    }
}

void CommandRunner::Step(std::uint64_t nowMs) {
    // Runs as many lines as it can in one call. It stops at a wait that is not over, an empty
    // queue, a failure with stopOnError, or quit.
    while (!failed_ && !quit_) {
        if (waiting_) {
            // A condition wait ends as soon as its condition holds, and a plain wait ends at its
            // time; a wait of 200 started at 1000 ms ends at the first Step with nowMs of 1200 or
            // more.
            if (condition_ ? condition_() : nowMs >= waitUntil_) {
                waiting_ = false;
                condition_ = nullptr;
            } else if (condition_ && nowMs >= waitUntil_) {
                waiting_ = false;
                condition_ = nullptr;
                Fail(waitLine_, "gave up waiting for " + waitWhat_);
                // After giving up, the loop goes on with the next line, unless stopOnError has
                // just ended the run.
                continue;
            } else {
                return;
            }
        }
        if (lines_.empty()) {
            return;
        }
        Line line = lines_.front();
        lines_.pop_front();
        std::string error;
        if (!Run(line, nowMs, &error)) {
            Fail(line, error);
        } else if (waiting_) {
            waitLine_ = line;
        }
    }
}

bool CommandRunner::Run(const Line& line, std::uint64_t nowMs, std::string* error) {
    std::string text = Trim(line.text);
    // Blank lines and lines starting with # do nothing and never fail.
    if (text.empty() || text[0] == '#') {
        return true;
    }
    if (Trace* trace = cockpit_.GetTrace()) {
        trace->Line("command", source_ + ": " + text);
    }
    auto [verb, rest] = Split(text);
    SimWorld& world = cockpit_.World();
    if (verb == "set") {
        // The name is everything before the first '=', and the value with an optional unit follows
        // it, as in "set ALT = 1500 feet".
        std::size_t equals = rest.find('=');
        if (equals == std::string::npos) {
            *error = "set NAME = VALUE [UNIT]";
            return false;
        }
        auto [value, units] = Split(rest.substr(equals + 1));
        double number;
        if (!ParseNumber(value, &number)) {
            *error = "not a number: " + value;
            return false;
        }
        return world.SetVariable(rest.substr(0, equals), number, units, error);
    }
    if (verb == "get") {
        double value;
        if (!world.GetVariable(rest, &value)) {
            *error = "no variable " + rest;
            return false;
        }
        cockpit_.Say(CanonicalVariable(rest) + " = " + Number(value));
        return true;
    }
    if (verb == "vars") {
        for (const auto& variable : world.Variables()) {
            cockpit_.Say(variable.first + " = " + Number(variable.second));
        }
        return true;
    }
    if (verb == "event" || verb == "raise") {
        auto [name, data] = Split(rest);
        std::uint32_t value = 0;
        // DATA is optional and defaults to 0; when it is given, it must parse as a dword.
        if (name.empty() || (!data.empty() && !ParseDword(data, &value))) {
            *error = verb + " NAME [DATA]";
            return false;
        }
        return verb == "event" ? world.SystemEvent(name, value, error)
                               : world.RaiseEvent(name, value, error);
    }
    if (verb == "menu") {
        // Item and submenu are separated by " > ", and each may be quoted; without the arrow the
        // whole text is the item and the submenu is empty.
        std::size_t arrow = rest.find(" > ");
        std::string item = Unquote(rest.substr(0, arrow));
        std::string sub =
            arrow == std::string::npos ? std::string() : Unquote(rest.substr(arrow + 3));
        return world.ChooseMenuItem(item, sub, error);
    }
    if (verb == "answer") {
        long item = -1;
        // "timeout" passes -1 to the world; otherwise ITEM must be a whole number from 0 to 9.
        if (rest != "timeout" && (!ParseInt(rest, &item) || item < 0 || item > 9)) {
            *error = "answer ITEM (0 to 9) or answer timeout";
            return false;
        }
        return world.AnswerMenu(static_cast<int>(item), error);
    }
    if (verb == "exception") {
        // CODE is required, while SENDID and INDEX default to 0; they are split off one word at a
        // time.
        auto [code, more] = Split(rest);
        auto [send, index] = Split(more);
        std::uint32_t values[3] = {0, 0, 0};
        if (!ParseDword(code, &values[0]) || (!send.empty() && !ParseDword(send, &values[1])) ||
            (!index.empty() && !ParseDword(index, &values[2]))) {
            *error = "exception CODE [SENDID [INDEX]]";
            return false;
        }
        world.SendException(values[0], values[1], values[2]);
        return true;
    }
    if (verb == "limit") {
        long ms;
        // The limit applies to condition waits started afterwards, not to one already running.
        if (!ParseInt(rest, &ms) || ms <= 0) {
            *error = "limit MILLISECONDS";
            return false;
        }
        limitMs_ = static_cast<std::uint64_t>(ms);
        return true;
    }
    if (verb == "wait") {
        return RunWait(rest, nowMs, error);
    }
    if (verb == "receiver") {
        Desktop* desktop = cockpit_.GetDesktop();
        if (!desktop || (rest != "on" && rest != "off" && rest != "hang")) {
            *error = desktop ? "receiver on|off|hang" : "no desktop";
            return false;
        }
        desktop->SetReceiver(rest == "on"    ? Desktop::Receiver::Answering
                             : rest == "off" ? Desktop::Receiver::Absent
                                             : Desktop::Receiver::Hung);
        return true;
    }
    if (verb == "echo") {
        cockpit_.Narrate(rest);
        return true;
    }
    if (verb == "quit") {
        quit_ = true;
        return true;
    }
    // Anything not matched so far is tried as a board command, which also reports unknown verbs.
    return RunBoard(verb, rest, error);
}

bool CommandRunner::RunWait(const std::string& rest, std::uint64_t nowMs, std::string* error) {
    auto [what, argument] = Split(rest);
    SimWorld& world = cockpit_.World();
    long ms;
    // A bare number is a timed wait; a number followed by more text matches none of the named
    // forms below and gets the usage error.
    if (ParseInt(what, &ms) && argument.empty()) {
        if (ms < 0) {
            *error = "wait MILLISECONDS";
            return false;
        }
        waiting_ = true;
        waitUntil_ = nowMs + static_cast<std::uint64_t>(ms);
        return true;
    }
    std::function<bool()> condition;
    if (what == "call" && !argument.empty()) {
        std::string pattern = Unquote(argument);
        // The cursor is shared by every call wait and moves past each match, so one recorded call
        // satisfies at most one wait and later waits see only newer calls.
        condition = [this, &world, pattern] {
            const std::vector<std::string>& calls = world.Calls();
            for (; callCursor_ < calls.size(); ++callCursor_) {
                if (calls[callCursor_].find(pattern) != std::string::npos) {
                    ++callCursor_;
                    return true;
                }
            }
            return false;
        };
    } else if (what == "menu") {
        std::string pattern = Unquote(argument);
        // With no pattern, any menu on screen satisfies the wait, since every text contains the
        // empty one.
        condition = [&world, pattern] {
            std::string menu = world.MenuOnScreen();
            return !menu.empty() && menu.find(pattern) != std::string::npos;
        };
    } else if (what == "client" && !argument.empty()) {
        std::string name = Unquote(argument);
        condition = [&world, name] { return world.ClientOpen(name); };
    } else if (what == "clients" && !argument.empty()) {
        long count;
        if (!ParseInt(argument, &count) || count < 0) {
            *error = "wait clients COUNT";
            return false;
        }
        // The count must match exactly; a wait for 2 does not end while 3 clients are open.
        condition = [&world, count] {
            return world.OpenClients() == static_cast<std::size_t>(count);
        };
    } else if (what == "var") {
        std::size_t equals = argument.find('=');
        double expected;
        if (equals == std::string::npos || !ParseNumber(argument.substr(equals + 1), &expected)) {
            *error = "wait var NAME = VALUE";
            return false;
        }
        std::string name = argument.substr(0, equals);
        condition = [&world, name, expected] {
            double value;
            // Compared exactly as doubles, so the variable must reach the value itself, not just
            // come close.
            return world.GetVariable(name, &value) && value == expected;
        };
    } else if (what == "display") {
        auto [serial, more] = Split(argument);
        auto [first, more2] = Split(more);
        auto [count, text] = Split(more2);
        long column;
        long columns;
        std::shared_ptr<VirtualBoard> board = cockpit_.Board(serial);
        // Columns run from 0 to 31 and the range must fit: first 28 with count 4 is accepted,
        // first 30 with count 4 is not.
        if (!board || !ParseInt(first, &column) || !ParseInt(count, &columns) || column < 0 ||
            columns <= 0 || column + columns > 32) {
            *error =
                board ? "wait display SERIAL FIRST-COLUMN COUNT \"TEXT\"" : "no board " + serial;
            return false;
        }
        std::string expected = Unquote(text);
        condition = [board, column, columns, expected] {
            return board->DisplayText(static_cast<int>(column), static_cast<int>(columns)) ==
                   expected;
        };
    } else if (what == "receiver" && !argument.empty() && cockpit_.GetDesktop()) {
        const Desktop* desktop = cockpit_.GetDesktop();
        std::string expected = Unquote(argument);
        condition = [this, desktop, expected] {
            const std::vector<std::string>& texts = desktop->ReceivedTexts();
            // Works like the call cursor: each received text satisfies at most one wait.
            for (; textCursor_ < texts.size(); ++textCursor_) {
                if (texts[textCursor_] == expected) {
                    ++textCursor_;
                    return true;
                }
            }
            return false;
        };
    } else {
        *error =
            "wait MILLISECONDS | call TEXT | menu [TEXT] | client NAME | clients COUNT | "
            "var NAME = VALUE | display SERIAL FIRST COUNT \"TEXT\" | receiver TEXT";
        return false;
    }
    waiting_ = true;
    condition_ = std::move(condition);
    // The deadline comes from the limit in force now, so limit 5000 with a wait started at 1000 ms
    // gives up at 6000.
    waitUntil_ = nowMs + limitMs_;
    waitWhat_ = rest;
    return true;
}

bool CommandRunner::RunBoard(const std::string& verb, const std::string& rest, std::string* error) {
    if (verb == "board") {
        auto [kind, serial] = Split(rest);
        return cockpit_.AddBoard(kind, serial, error);
    }
    if (verb != "press" && verb != "release" && verb != "plug" && verb != "unplug" &&
        verb != "show") {
        *error = "unknown command " + verb;
        return false;
    }
    auto [serial, argument] = Split(rest);
    std::shared_ptr<VirtualBoard> board = cockpit_.Board(serial);
    if (!board) {
        *error = "no board " + serial;
        return false;
    }
    if (verb == "press" || verb == "release") {
        long number;
        if (!ParseInt(argument, &number) || number < 1 || number > 128) {
            *error = verb + " SERIAL SWITCH (1 to 128)";
            return false;
        }
        bool pressed = verb == "press";
        // Stamped just before the change: the board sends its report within SetSwitch.
        Trace* trace = cockpit_.GetTrace();
        // A trace line is written only when the switch really changes, so pressing a switch that
        // is already down leaves no line.
        if (trace != nullptr && board->SwitchPressed(static_cast<int>(number)) != pressed) {
            trace->Line("switch",
                        serial + " " + std::to_string(number) + (pressed ? " down" : " up"));
        }
        board->SetSwitch(static_cast<int>(number), pressed);
        return true;
    }
    if (verb == "show") {
        std::string digits = board->DisplayText(0, 32);
        // Trailing blanks are dropped; an all-blank display becomes empty, because npos + 1 wraps
        // to 0.
        digits.erase(digits.find_last_not_of(' ') + 1);
        std::string rows;
        char hex[4];
        // Each LED row prints as hex pairs, with rows separated by a space: rows 01 FF and 00 give
        // "01FF 00".
        for (const auto& row : board->LedRows()) {
            rows += rows.empty() ? "" : " ";
            for (std::uint8_t byte : row) {
                std::snprintf(hex, sizeof hex, "%02X", byte);
                rows += hex;
            }
        }
        cockpit_.Say("board " + serial + " display \"" + digits + "\" matrix " +
                     (board->LedMatrixOn() ? "on" : "off") + " rows " + rows + " keys " +
                     std::to_string(board->KeyMatrixMode()));
        return true;
    }
    // Only plug and unplug remain at this point.
    return cockpit_.SetPlugged(serial, verb == "plug", error);
}

}  // namespace cockpit
}  // namespace zrx
