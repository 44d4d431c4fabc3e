// zrx-sim: the stand-in simulator and board host for running the real programs on Linux.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cockpit/sim_server.h"
#include "platform/common/wire_frame.h"

namespace {

// Printed to standard output for --help, and after the error message to standard error for an
// unknown option or an option missing its value.
const char kUsage[] =
    "usage: zrx-sim [options]\n"
    "  --port N             the simulator's port on 127.0.0.1 (default: the port of\n"
    "                       ZRX_SIM_ADDRESS, else a free one)\n"
    "  --hid-port N         the board host's port (default: the port of ZRX_HID_ADDRESS,\n"
    "                       else a free one)\n"
    "  --no-boards          host no boards\n"
    "  --board KIND:SERIAL  host a board from the start; KIND is radio, multiradio,\n"
    "                       transponder or blank (repeatable)\n"
    "  --script FILE        play a scenario script (repeatable; played in order)\n"
    "  --no-console         read no commands from standard input\n"
    "  --log FILE           append the record to FILE instead of standard output\n"
    "  --view               standard output shows the panels' digits and what happens in\n"
    "                       the simulator instead of the record\n"
    "  --keys               the console is a keyboard: keys turn the radio and multi radio\n"
    "                       panels' knobs, press their buttons, turn the multi radio\n"
    "                       selector and answer menus (implies --view)\n"
    "  --ready-file FILE    once listening, write ZRX_SIM_ADDRESS=... and ZRX_HID_ADDRESS=...\n"
    "                       lines to FILE (a shell can source it)\n"
    "  --trace FILE         write a timeline to FILE: one line per switch change, command,\n"
    "                       call, message and board report, with steady-clock nanoseconds\n";

// Takes decimal digits only: "8080x" stops at the x and fails, and an empty string fails because
// end stays at text. Values outside 0 to 65535, including strtol's overflow results, fail. 0
// passes, the same value PortFromEnvironment gives when it finds nothing.
bool ParsePort(const char* text, std::uint16_t* port) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535) {
        return false;
    }
    *port = static_cast<std::uint16_t>(value);
    return true;
}

// The port of an address in the environment, when it names this machine's loopback.
std::uint16_t PortFromEnvironment(const char* variable) {
    // Gives 0 when the variable is unset, cannot be parsed as an address, or names anything other
    // than the loopback address.
    const char* value = std::getenv(variable);
    zrx::WireAddress address;
    if (value == nullptr || !zrx::ParseWireAddress(value, &address) ||
        address.ipv4 != 0x7F000001u) {
        return 0;
    }
    return address.port;
}

}  // namespace

// Ports start from the environment, so --port and --hid-port given later override them. Usage
// errors exit with 2, --help with 0, and everything else ends in RunCockpit's code.
int main(int argc, char** argv) {
    zrx::cockpit::CockpitOptions options;
    options.simPort = PortFromEnvironment("ZRX_SIM_ADDRESS");
    options.hidPort = PortFromEnvironment("ZRX_HID_ADDRESS");
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Read ahead for every option; only those in takesValue use it, and for them i skips over
        // it at the end of the turn.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takesValue = option == "--port" || option == "--hid-port" || option == "--board" ||
                          option == "--script" || option == "--log" || option == "--ready-file" ||
                          option == "--trace";
        if (takesValue && value == nullptr) {
            std::fprintf(stderr, "zrx-sim: %s needs a value\n%s", option.c_str(), kUsage);
            return 2;
        }
        if (option == "--port" || option == "--hid-port") {
            if (!ParsePort(value, option == "--port" ? &options.simPort : &options.hidPort)) {
                std::fprintf(stderr, "zrx-sim: not a port: %s\n", value);
                return 2;
            }
        } else if (option == "--no-boards") {
            options.hostBoards = false;
        } else if (option == "--board") {
            // Splits at the first colon, so "radio:A:B" is kind radio with serial "A:B". Here only
            // a missing colon is refused.
            const char* colon = std::strchr(value, ':');
            if (colon == nullptr) {
                std::fprintf(stderr, "zrx-sim: --board KIND:SERIAL\n");
                return 2;
            }
            options.boards.emplace_back(std::string(value, colon), std::string(colon + 1));
        } else if (option == "--script") {
            options.scripts.emplace_back(value);
        } else if (option == "--no-console") {
            options.readConsole = false;
        } else if (option == "--view") {
            options.view = true;
        } else if (option == "--keys") {
            options.keys = true;
        } else if (option == "--log") {
            options.logFile = value;
        } else if (option == "--ready-file") {
            options.readyFile = value;
        } else if (option == "--trace") {
            options.traceFile = value;
        } else if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "zrx-sim: unknown option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
        if (takesValue) {
            ++i;
        }
    }
    // These checks run after the loop, so the order of the options does not matter.
    if (options.keys && !options.readConsole) {
        std::fprintf(stderr, "zrx-sim: --keys needs the console\n");
        return 2;
    }
    if (!options.hostBoards && !options.boards.empty()) {
        std::fprintf(stderr, "zrx-sim: --board and --no-boards do not go together\n");
        return 2;
    }
    return zrx::cockpit::RunCockpit(options);
}
