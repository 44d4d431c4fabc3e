// The SQUAWKRELAY program: its entry, called by main() with the real services and by tests
// with stand-ins. One thread does everything: the dispatch loop, configuration loads, the
// chooser menu and the FSUIPC exchanges.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace zrx {

namespace bridge {
constexpr const char* kName = "SQUAWKRELAY";
constexpr const char* kMutexName = "{0215F0E5-17C3-45ec-9533-CC2A8635043C}";

// Ids the bridge gives SimConnect.
constexpr std::uint32_t kMenuItemId = 0;       // "SQUAWKRELAY"
constexpr std::uint32_t kAboutId = 1;          // "About..."
constexpr std::uint32_t kSimStartId = 3;       // "SimStart"
constexpr std::uint32_t kSimStopId = 4;        // "SimStop"
constexpr std::uint32_t kTextEventId = 5;      // printed texts
constexpr std::uint32_t kModeEventId = 6;      // "ZRX-XPNDR.Mode"
constexpr std::uint32_t kPositionEventId = 7;  // "ZRX-XPNDR.Position"
constexpr std::uint32_t kStatusEventId = 8;    // "ZRX-XPNDR.Status"
constexpr std::uint32_t kIdentEventId = 9;     // "ZRX-XPNDR.Ident"
constexpr std::uint32_t kChangeConfigId = 11;  // "Change configuraiton"
constexpr std::uint32_t kSimStateRequest = 0;  // system state "Sim"
constexpr std::uint32_t kEventGroup = 0;       // the transponder's four events

constexpr unsigned kConnectRetryMs = 2000;
constexpr unsigned kPollMs = 10;
constexpr float kAboutSeconds = 8.0f;
constexpr float kFsuipcErrorSeconds = 5.0f;
}  // namespace bridge

// Runs the program from its command line (the text after the program's name) to its exit
// code: -1 for a command line not accepted, 1 when the bridge already runs, the
// registration result for the two switches, otherwise 0.
int SquawkRelayMain(const std::string& commandLine, const Platform& platform);

}  // namespace zrx
