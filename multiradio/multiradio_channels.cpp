// Channels, the frequency displays, the channel indicator, the panel light and the avionics.
#include <cstdio>
#include <string>

#include "multiradio/multiradio_module.h"

namespace zrx {

namespace multiradio {

// The LED number is 95 plus the channel. Any channel outside the first-to-last range falls back to
// COM1's LED, so an odd value read from the settings still lights a real LED.
int IndicatorLed(Channel channel) {
    return channel >= kFirstChannel && channel <= kLastChannel ? 95 + channel
                                                               : IndicatorLed(kCom1Channel);
}

// A zero frequency yields an empty text rather than "0.000".
std::string FrequencyText(float kHz) {
    if (kHz == 0.0f) {
        return std::string();
    }
    char text[17];
    // The value is converted from kHz to MHz with three decimals. For example, 118250.0 becomes
    // "118.250".
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(kHz) / 1000.0);
    return text;
}

}  // namespace multiradio

using namespace multiradio;

// The text is formatted once, then written at `position` on every panel whose entry is on
// `channel`. Entries without a controller are skipped.
void MultiRadioModule::UpdateFrequencyDisplays(Channel channel, int position, float kHz) {
    const std::string text = FrequencyText(kHz);
    for (auto& [serial, entry] : radioTable_) {
        if (entry.channel == channel && entry.controller) {
            WriteDisplayIfOn(entry.controller, position, text.c_str(), kDisplayWidth, 0, ' ');
        }
    }
}

// The order matters. The old LED is turned off while the entry still holds the old channel,
// because IndicatorLed reads it from there. Then the channel is stored and the new LED is lit, and
// both displays are filled from that channel's stored frequencies. An unknown serial only logs and
// returns, so nothing is stored.
void MultiRadioModule::SwitchChannel(const std::string& serial, Channel channel) {
    Log("Switching radio channels to %d\n", channel);
    auto found = radioTable_.find(serial);
    if (found == radioTable_.end()) {
        Log("Unable to find device in our list\n");
        return;
    }
    RadioEntry& entry = found->second;
    if (entry.controller) {
        Log("Turning off indicator\n");
        SetLedIfOn(entry.controller, IndicatorLed(entry.channel), false);
    } else {
        Log("No pointer to the controller for indicator disable\n");
    }
    entry.channel = channel;
    // The setting is written even when the entry has no controller, so the choice still holds at
    // the next load.
    WriteChannelSetting(serial, channel);
    if (entry.controller) {
        Log("Turning on indicator\n");
        SetLedIfOn(entry.controller, IndicatorLed(channel), true);
    } else {
        Log("No pointer to the controller for indicator enable\n");
    }
    Log("Update displays to new value\n");
    const FrequencyPair pair = Frequencies(channel);
    UpdateFrequencyDisplays(channel, kActiveDisplay, pair.active);
    UpdateFrequencyDisplays(channel, kStandbyDisplay, pair.standby);
}

void MultiRadioModule::WriteChannelSetting(const std::string& serial, Channel channel) {
    context_->settings.WriteString("Config", serial, std::to_string(channel));
}

// Only a value of exactly 1 shows the on text. Any other byte shows the off text.
void MultiRadioModule::WritePanelLight(CVantrelController* controller) {
    WriteDisplayIfOn(controller, kPanelLightDigits,
                     panelLightOn_ == 1 ? kPanelLightOnText : kPanelLightOffText, -1, 1, ' ');
}

// The value is stored before the loop because WritePanelLight reads panelLightOn_. LoadDevices
// reuses it for panels opened later.
void MultiRadioModule::SetPanelLight(std::uint8_t value) {
    panelLightOn_ = value;
    Log("Panel light changed: %d\n", value);
    for (auto& [serial, entry] : radioTable_) {
        if (entry.controller) {
            WritePanelLight(entry.controller);
        }
    }
}

// Only 1 counts as on. On restores the light text, the indicator and both frequencies from the
// stored pair. Any other value blanks the active display, shows the light-off text and darkens the
// indicator.
void MultiRadioModule::SetAvionics(std::uint8_t value) {
    avionicsOn_ = value;
    Log("Avionics switch changed: %d\n", value);
    for (auto& [serial, entry] : radioTable_) {
        if (!entry.controller) {
            continue;
        }
        if (avionicsOn_ == 1) {
            Log("Enabling displays\n");
            WritePanelLight(entry.controller);
            entry.controller->SetLed(IndicatorLed(entry.channel), true);
            const FrequencyPair pair = Frequencies(entry.channel);
            UpdateFrequencyDisplays(entry.channel, kActiveDisplay, pair.active);
            UpdateFrequencyDisplays(entry.channel, kStandbyDisplay, pair.standby);
        } else {
            Log("Clearing displays\n");
            entry.controller->WriteDisplay(kActiveDisplay, kTwelveBlanks, -1, 1, ' ');
            entry.controller->WriteDisplay(kPanelLightDigits, kPanelLightOffText, -1, 1, ' ');
            entry.controller->SetLed(IndicatorLed(entry.channel), false);
        }
    }
}

}  // namespace zrx
