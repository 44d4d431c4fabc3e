// The transponder module's vocabulary: the identifiers it gives the simulator, its custom
// client events with their values (binding for every program that maps them), the panel's
// switches and outputs, and the receiver window's texts.
#pragma once

#include <cstdint>

#include "runtime/panel_module.h"

namespace zrx {

// Client event and request ids the module gives SimConnect.
namespace xpndr_id {
constexpr std::uint32_t kMenuTop = 0;
constexpr std::uint32_t kMenuAbout = 1;
constexpr std::uint32_t kSimStart = 3;
constexpr std::uint32_t kSimStop = 4;
constexpr std::uint32_t kTextShown = 5;
constexpr std::uint32_t kXpndrSet = 6;  // "XPNDR_SET"
constexpr std::uint32_t kMode = 7;      // "ZRX-XPNDR.Mode"
constexpr std::uint32_t kPosition = 8;  // "ZRX-XPNDR.Position"
constexpr std::uint32_t kStatus = 9;    // "ZRX-XPNDR.Status"
constexpr std::uint32_t kIdent = 10;    // "ZRX-XPNDR.Ident"

constexpr std::uint32_t kSimStateRequest = 1;
constexpr std::uint32_t kDataRequest = 2;
constexpr std::uint32_t kDataDefinition = 0;
}  // namespace xpndr_id

// The simulator and custom events the module maps, with their ids.
constexpr ClientEventName kXpndrEventNames[] = {
    {xpndr_id::kXpndrSet, "XPNDR_SET"},          {xpndr_id::kMode, "ZRX-XPNDR.Mode"},
    {xpndr_id::kPosition, "ZRX-XPNDR.Position"}, {xpndr_id::kStatus, "ZRX-XPNDR.Status"},
    {xpndr_id::kIdent, "ZRX-XPNDR.Ident"},
};

// The data the custom events carry.
namespace xpndr_mode {  // ZRX-XPNDR.Mode
constexpr std::uint32_t kOff = 1;
constexpr std::uint32_t kTa = 2;
constexpr std::uint32_t kTaRa = 3;
constexpr std::uint32_t kAbove = 4;
constexpr std::uint32_t kBelow = 5;
}  // namespace xpndr_mode
namespace xpndr_position {  // ZRX-XPNDR.Position
constexpr std::uint32_t kLeft = 1;
constexpr std::uint32_t kRight = 2;
}  // namespace xpndr_position
namespace xpndr_status {  // ZRX-XPNDR.Status
constexpr std::uint32_t kStandby = 1;
constexpr std::uint32_t kAuto = 2;
constexpr std::uint32_t kOn = 3;
}  // namespace xpndr_status
namespace xpndr_ident {  // ZRX-XPNDR.Ident
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;
}  // namespace xpndr_ident

// Panel switches as the library numbers them.
namespace xpndr_switch {
constexpr int kDigit0 = 1;  // digit keys 0 to 7 are switches 1 to 8
constexpr int kDigit7 = 8;
constexpr int kPositionLeft = 9;
constexpr int kPositionRight = 10;
constexpr int kClear = 11;
constexpr int kIdent = 12;
constexpr int kModeOff = 17;  // mode selector OFF, TA, TARA, ABV, BLW are switches 17 to 21
constexpr int kModeBelow = 21;
constexpr int kStatusStandby = 22;  // status selector STBY, AUTO, ON are switches 22 to 24
constexpr int kStatusOn = 24;
}  // namespace xpndr_switch

// The number the receiver window's "TCAS_MODE_SWITCH=%d" text gives a mode (index: mode - 1).
constexpr int kTcasSwitchNumbers[] = {0, 3, 4, 2, 1};  // OFF, TA, TARA, ABV, BLW

// Board outputs.
constexpr int kCodeDisplayPosition = 2;   // the four code digits
constexpr int kLightDisplayPosition = 6;  // two digits driven as panel lighting
constexpr const char* kLightOn = "8.8.";
constexpr const char* kLightOff = "  ";
constexpr const char* kCodeBlank = "    ";
constexpr int kLegendLeds[] = {1, 2, 3, 4};

// The outside receiver of the switch texts.
constexpr const char* kReceiverClass = "TCP_CLIENT";
constexpr const char* kReceiverTitle = "";
constexpr const char* kReceiverMessage = "SWITCH";
// How long a switch text may wait for the receiver before the module goes on without it.
constexpr unsigned kReceiverTimeoutMs = 3000;

}  // namespace zrx
