// Switch reports of the radio panels: key maps, the lamp test and the ADF panel's own tuning,
// transfer and ident.
#include <string>

#include "radio/radio_module.h"

namespace zrx {

namespace {

// Switch 1 is the transfer switch. COM and NAV panels send it through their key map. ADF panels
// handle it in TransferAdf before the map is consulted.
constexpr int kTransferSwitch = 1;
// The lamp test acts on both press and release, so ProcessInput checks it before it drops
// releases.
constexpr int kLampTestSwitch = 2;
// Switch 3 does nothing on any panel, pressed or released.
constexpr int kNoActionSwitch = 3;
// Written to the display while the lamp-test button is held.
constexpr const char* kAllSegments = "8.8.8.8.8.8.8.8.8.8.";

// One ADF tuning switch and the kHz it adds to the module's own ADF standby. For example, switch
// 32 adds 10 kHz and switch 29 takes off 0.1 kHz.
struct AdfStep {
    int number;
    float kHz;
};
constexpr AdfStep kAdfSteps[] = {{29, -0.1f}, {30, 0.1f}, {31, -10.0f}, {32, 10.0f}};

}  // namespace

// Maps switch numbers to client event ids for each type. Every id lies in 10..35, the range
// SetUpSimulatorLink maps to simulator event names. ADF maps hold only 1, 11 and 12, because ADF
// tuning goes through kAdfSteps. A type with no map at all, such as kNotConfigured, ignores every
// switch.
void RadioModule::BuildKeyMaps() {
    using namespace radio_type;
    keyMaps_[kCom1] = {{1, 14}, {29, 10}, {30, 11}, {31, 12}, {32, 13}};
    keyMaps_[kCom2] = {{1, 19}, {29, 15}, {30, 16}, {31, 17}, {32, 18}};
    keyMaps_[kNav1] = {{1, 24}, {29, 20}, {30, 21}, {31, 22}, {32, 23}};
    keyMaps_[kNav2] = {{1, 29}, {29, 25}, {30, 26}, {31, 27}, {32, 28}};
    keyMaps_[kAdf1] = {{1, 30}, {11, 32}, {12, 33}};
    keyMaps_[kAdf2] = {{1, 31}, {11, 34}, {12, 35}};
}

// Two lookups, first the type's map and then the switch. *eventId is written only when both are
// found.
bool RadioModule::EventFor(RadioType type, int number, std::uint32_t* eventId) const {
    auto map = keyMaps_.find(type);
    if (map == keyMaps_.end()) {
        return false;
    }
    auto event = map->second.find(number);
    if (event == map->second.end()) {
        return false;
    }
    *eventId = event->second;
    return true;
}

void RadioModule::HandleSwitch(const std::string& serial, int number, int state) {
    // The panel may have been released since the report was queued.
    auto found = radioTable_.find(serial);
    if (found != radioTable_.end()) {
        // A state of 0 counts as a release; any other value counts as a press.
        ProcessInput(found->second, number, state == 0);
    }
}

void RadioModule::ProcessInput(RadioEntry& entry, int number, bool released) {
    Log("ProcessInput (%s) - Processing Button %.02d (%s)\n", entry.serial.c_str(), number,
        released ? "Up" : "Down");
    // This check comes first, so an unconfigured panel ignores even the lamp test.
    if (keyMaps_.find(entry.type) == keyMaps_.end()) {
        Log("No events for this device.\n");
        return;
    }
    if (number == kLampTestSwitch) {
        if (!entry.controller) {
            return;
        }
        if (!released) {
            entry.lampTest = true;
            WriteDisplayIfOn(entry.controller, 1, kAllSegments, -1, 1, ' ');
        } else {
            entry.lampTest = false;
            // Releasing the lamp test restores the display. If no active frequency has been
            // reported yet (0.0), the display is blanked rather than showing zeros.
            if (Frequencies(entry.type).active > 0.0f) {
                ShowBothFrequencies(entry.type);
            } else {
                WriteDisplayIfOn(entry.controller, 1, kTenBlanks, -1, 1, ' ');
            }
        }
        return;
    }
    // Past this point only presses matter; switch 3 and every release stop here.
    if (number == kNoActionSwitch || released) {
        return;
    }
    // ADF panels branch off before the key map, because their tuning switches 29 to 32 have no
    // entries in it.
    if (IsAdf(entry.type)) {
        HandleAdfInput(entry, number);
        return;
    }
    std::uint32_t eventId = 0;
    if (!EventFor(entry.type, number, &eventId)) {
        Log("No event to send for switch %d\n", number);
        return;
    }
    Log("About to transmit: %d", static_cast<int>(eventId));
    // The callback logs the failing result together with the event id, which it captures by
    // reference.
    TransmitEvent(eventId, 0, [&](SimResult result) {
        LogError("Error %.08X sending event %d to SimConnect.\n", static_cast<unsigned>(result),
                 static_cast<int>(eventId));
    });
}

// Checks run in a fixed order: transfer, then ident switches 11 and 12 through the key map, then
// the tuning steps. Any other switch number does nothing.
void RadioModule::HandleAdfInput(RadioEntry& entry, int number) {
    if (number == kTransferSwitch) {
        TransferAdf(entry);
        return;
    }
    std::uint32_t eventId = 0;
    if ((number == 11 || number == 12) && EventFor(entry.type, number, &eventId)) {
        TransmitEventWithData(eventId, 0);
        return;
    }
    // A linear search of the four steps. A switch that is not listed falls through silently.
    for (const AdfStep& step : kAdfSteps) {
        if (step.number == number) {
            AdjustAdfStandby(entry, step.kHz);
            return;
        }
    }
}

}  // namespace zrx
