// The multi radio module's vocabulary: channels, the identifiers it gives the simulator, what
// its panels show where, and the frequency pair of a channel.
#pragma once

#include <cstdint>
#include <string>

namespace zrx {
namespace multiradio {

// A panel's channel: 3 to 8 come from the selector; any other value only from a hand-edited
// settings file. 3 and 4 are the simulator's COM1 and COM2; 5 to 8 have no radio.
using Channel = std::int32_t;
constexpr Channel kFirstChannel = 3;
constexpr Channel kLastChannel = 8;
constexpr Channel kCom1Channel = 3;
constexpr Channel kCom2Channel = 4;
// The channel of a panel without a stored one.
constexpr Channel kDefaultChannel = kCom1Channel;

// The indicator LED of a channel: 95 + channel for 3 to 8, the COM1 LED 98 for any other.
int IndicatorLed(Channel channel);

// The frequency text of a display: "%.3f" of the MHz value, empty for 0 (six blanks once
// padded to the display's width).
std::string FrequencyText(float kHz);

// Panel output: two six-digit displays and the two lighting digits.
constexpr int kActiveDisplay = 1;
constexpr int kStandbyDisplay = 7;
constexpr int kDisplayWidth = 6;
constexpr int kPanelLightDigits = 14;
constexpr const char* kPanelLightOnText = "8.8.";
constexpr const char* kPanelLightOffText = "  ";
constexpr const char* kTwelveBlanks = "            ";

// Panel switches.
constexpr int kSwapSwitch = 1;
constexpr int kUnusedKeySwitch = 2;
constexpr int kFirstSelectorSwitch = 3;  // switch n selects channel n
constexpr int kLastSelectorSwitch = 8;
constexpr int kFractionDownSwitch = 13;
constexpr int kFractionUpSwitch = 14;
constexpr int kWholeDownSwitch = 15;
constexpr int kWholeUpSwitch = 16;

// A key map entry that sends nothing.
constexpr std::int32_t kNoEvent = -1;

// Client event ids (menu items, system events, texts and simulator events) and request ids
// the module gives SimConnect.
namespace id {
constexpr std::uint32_t kMenuTop = 0;
constexpr std::uint32_t kMenuAbout = 1;
constexpr std::uint32_t kMenuReload = 2;
constexpr std::uint32_t kSimStart = 4;
constexpr std::uint32_t kSimStop = 5;
constexpr std::uint32_t kTextShown = 6;
constexpr std::int32_t kComFractionDown = 7;
constexpr std::int32_t kComFractionUp = 8;
constexpr std::int32_t kComWholeDown = 9;
constexpr std::int32_t kComWholeUp = 10;
constexpr std::int32_t kComSwap = 11;
constexpr std::int32_t kCom2FractionDown = 12;
constexpr std::int32_t kCom2FractionUp = 13;
constexpr std::int32_t kCom2WholeDown = 14;
constexpr std::int32_t kCom2WholeUp = 15;
constexpr std::int32_t kCom2Swap = 16;

constexpr std::uint32_t kSimStateRequest = 1;
constexpr std::uint32_t kDataRequest = 2;
constexpr std::uint32_t kDataDefinition = 0;
}  // namespace id

// A simulator event the module maps, with its client event id.
struct SimEventName {
    std::int32_t id;
    const char* name;
};
extern const SimEventName kSimEvents[10];

// The last frequencies the simulator reported for a channel, in kHz.
struct FrequencyPair {
    float active = 0.0f;
    float standby = 0.0f;
};

}  // namespace multiradio
}  // namespace zrx
