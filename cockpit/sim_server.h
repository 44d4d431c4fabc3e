// The stand-in simulator process: the simulator's loopback listener, its clients, the board
// host, scenario scripts and the console, all driven from one loop on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zrx {
namespace cockpit {

struct CockpitOptions {
    std::uint16_t simPort = 0;  // 0: a free port
    bool hostBoards = true;
    std::uint16_t hidPort = 0;
    // Boards to host from the start: (kind, serial).
    std::vector<std::pair<std::string, std::string>> boards;
    std::vector<std::string> scripts;  // files, played one after the other
    bool readConsole = true;           // commands from standard input
    std::string logFile;               // empty: standard output (none with `view`)
    // Standard output shows the panel view instead of the record.
    bool view = false;
    // The console is a keyboard: keys work the panels (implies `view`).
    bool keys = false;
    // Written once both listeners are up: ZRX_SIM_ADDRESS=... and ZRX_HID_ADDRESS=... lines.
    std::string readyFile;
    // Empty: no trace; else the timeline of switches, calls, messages and board reports.
    std::string traceFile;
};

// Runs until `quit`, SIGINT or SIGTERM: 0, or 2 when it cannot start, 3 when a script failed.
int RunCockpit(const CockpitOptions& options);

}  // namespace cockpit
}  // namespace zrx
