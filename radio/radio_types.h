// The radio module's vocabulary: radio types, the identifiers it gives the simulator, and the
// per-type frequencies.
#pragma once

#include <cstdint>

namespace zrx {

// The type and location of a panel; also the number stored in [Config] and the index of the
// configuration menu's item.
using RadioType = std::int32_t;
namespace radio_type {
constexpr RadioType kNotConfigured = -1;
constexpr RadioType kCom1 = 0;
constexpr RadioType kCom2 = 1;
constexpr RadioType kNav1 = 2;
constexpr RadioType kNav2 = 3;
constexpr RadioType kAdf1 = 4;
constexpr RadioType kAdf2 = 5;
}  // namespace radio_type

inline bool IsAdf(RadioType type) {
    return type == radio_type::kAdf1 || type == radio_type::kAdf2;
}
inline bool IsComOrNav(RadioType type) {
    return type >= radio_type::kCom1 && type <= radio_type::kNav2;
}

// What the module writes on a panel: the LED of the panel light, and a blank display.
constexpr int kPanelLightLed = 81;
// Lit on every panel the module has taken.
constexpr int kTakenLeds[] = {83, 88};
constexpr const char* kTenBlanks = "          ";

// Client event ids (menu items, system events, texts, menus and simulator events) and request
// ids the module gives SimConnect.
namespace radio_id {
constexpr std::uint32_t kMenuTop = 0;
constexpr std::uint32_t kMenuAbout = 1;
constexpr std::uint32_t kMenuReset = 2;
constexpr std::uint32_t kMenuReload = 3;
constexpr std::uint32_t kSimStart = 5;
constexpr std::uint32_t kSimStop = 6;
constexpr std::uint32_t kTextShown = 7;
constexpr std::uint32_t kConfigMenu = 8;
constexpr std::uint32_t kResetMenu = 9;
constexpr std::uint32_t kFirstSimEvent = 10;  // COM_RADIO_FRACT_DEC
constexpr std::uint32_t kLastSimEvent = 35;   // RADIO_ADF2_IDENT_ENABLE

constexpr std::uint32_t kSimStateRequest = 1;
constexpr std::uint32_t kDataRequest = 2;
constexpr std::uint32_t kDataDefinition = 0;
constexpr std::uint32_t kEventGroup = 1;
}  // namespace radio_id

// The simulator event names of ids 10 to 35, in id order.
extern const char* const
    kRadioSimEventNames[radio_id::kLastSimEvent - radio_id::kFirstSimEvent + 1];

// Frequencies of one radio type in kHz. temp is used only by the ADF transfer.
struct FrequencySet {
    float active = 0.0f;
    float standby = 0.0f;
    float temp = 0.0f;
    // ADF only: the module's own standby has been set (from the settings or the active
    // frequency); until then it is neither shown, stepped, sent nor stored.
    bool standbyKnown = false;
    // ADF only: the simulator reported its standby before there was a value to start from.
    bool standbyAsked = false;
};

}  // namespace zrx
