// Frequencies on the panels' digits, the avionics and panel-light gates, and the module's own
// ADF standby with its transfer.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "radio/radio_frequencies.h"
#include "radio/radio_module.h"

namespace zrx {

namespace {

// Section where each ADF type's standby is kept, keyed by the type's number as decimal text.
constexpr const char* kLastStandbySection = "LastStandby";
// The most characters read back for one stored standby.
constexpr std::size_t kLastStandbyChars = 30;

// Shortest %g form with six significant digits: 345.5f gives "345.5", and 100.0f gives "100".
std::string General(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

void RadioModule::UpdateFrequencyDisplays(RadioType type, int position, float kHz) {
    // A 0 kHz value leaves the digits as they are instead of showing zero.
    if (kHz == 0.0f) {
        return;
    }
    const FrequencyText text = FormatFrequencyText(type, kHz);
    for (auto& [serial, entry] : radioTable_) {
        // Panels in lamp test keep their digits. Position 1 is the active window and 6 the
        // standby, five digits each.
        if (entry.type == type && entry.controller && !entry.lampTest) {
            WriteDisplayIfOn(entry.controller, position, text.text.c_str(), 5, text.justify, ' ');
        }
    }
}

void RadioModule::ShowBothFrequencies(RadioType type) {
    const FrequencySet set = Frequencies(type);
    UpdateFrequencyDisplays(type, 1, set.active);
    UpdateFrequencyDisplays(type, 6, set.standby);
}

void RadioModule::SetAvionics(std::uint8_t value) {
    avionicsOn_ = value;
    Log("Avionics switch changed: %d\n", value);
    for (auto& [serial, entry] : radioTable_) {
        if (entry.type == radio_type::kNotConfigured || !entry.controller) {
            continue;
        }
        // Written straight to the board: avionics off puts out the panel light and blanks all ten
        // digits.
        if (avionicsOn_ == 1) {
            ShowBothFrequencies(entry.type);
            entry.controller->SetLed(kPanelLightLed, panelLightOn_ == 1);
        } else {
            entry.controller->SetLed(kPanelLightLed, false);
            entry.controller->WriteDisplay(1, kTenBlanks, -1, 1, ' ');
        }
    }
}

void RadioModule::SetPanelLight(std::uint8_t value) {
    panelLightOn_ = value;
    Log("Panel light changed: %d\n", value);
    for (auto& [serial, entry] : radioTable_) {
        if (entry.type != radio_type::kNotConfigured && entry.controller) {
            SetLedIfOn(entry.controller, kPanelLightLed, panelLightOn_ == 1);
        }
    }
}

float RadioModule::ReadLastStandby(RadioType type, float defaultValue) {
    // The default goes in as text, so a missing key yields it as General formats it; an empty text
    // still falls back below.
    const std::string text = context_->settings.GetString(kLastStandbySection, std::to_string(type),
                                                          General(defaultValue), kLastStandbyChars);
    if (text.empty()) {
        return defaultValue;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // A value with no number in it is no remembered frequency.
    return end == begin ? defaultValue : static_cast<float>(value);
}

void RadioModule::WriteLastStandby(RadioType type, float value) {
    context_->settings.WriteString(kLastStandbySection, std::to_string(type), General(value));
}

void RadioModule::AdjustAdfStandby(RadioEntry& entry, float step) {
    FrequencySet& set = Frequencies(entry.type);
    // With step 0 the value is only wrapped into range and shown again, which TransferAdf relies
    // on.
    set.standby = StepAdfStandby(set.standby, step);
    UpdateFrequencyDisplays(entry.type, 6, set.standby);
}

void RadioModule::TransferAdf(RadioEntry& entry) {
    FrequencySet& set = Frequencies(entry.type);
    Log("Transfering standby and active displays");
    Log("Temp:    %f\nActive:  %f\nStandby: %f\n", static_cast<double>(set.temp),
        static_cast<double>(set.active), static_cast<double>(set.standby));
    // Encoded before anything changes. For example, active 345.5 and standby 412.0 send 0x04120000
    // with the ADF's set event, and the old active, 345.5, becomes the standby.
    const std::uint32_t code = EncodeAdfBcd(set.standby);
    set.temp = set.active;
    std::uint32_t eventId = 0;
    // Without an event for this type nothing is sent, yet the standby still takes the old active.
    if (EventFor(entry.type, 1, &eventId)) {
        TransmitEventWithData(eventId, code);
    }
    set.standby = set.temp;
    AdjustAdfStandby(entry, 0.0f);
    // Saved at once, so the swapped standby is kept in settings.
    WriteLastStandby(entry.type, set.standby);
}

SimResult RadioModule::TransmitEventWithData(std::uint32_t eventId, std::uint32_t data) {
    // The lambda logs the failing result together with the event and data, both captured by
    // reference.
    return TransmitEvent(eventId, data, [&](SimResult result) {
        LogError("Error %.08X sending event %d with data %lu to SimConnect.\n",
                 static_cast<unsigned>(result), static_cast<int>(eventId),
                 static_cast<unsigned long>(data));
    });
}

}  // namespace zrx
