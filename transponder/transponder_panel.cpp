// The transponder panel: what each switch does, the code entry and XPNDR_SET, the code and
// lighting digits, the legend LEDs behind the avionics gate, and the switch texts for the
// outside receiver window.
#include <cstdio>
#include <string>

#include "platform/window_messages.h"
#include "transponder/transponder_module.h"

namespace zrx {

// The board's serial is ignored, so every taken board drives the same entry.
void TransponderModule::HandleSwitch(const std::string& /*serial*/, int number, int state) {
    ProcessInput(number, state != 0);
}

// Only the ident key acts on release as well as on press, sending 1 and then 0. Every other switch
// acts on press alone, and unlisted numbers such as 13 to 16 do nothing.
void TransponderModule::ProcessInput(int number, bool pressed) {
    using namespace xpndr_switch;
    Log("ProcessInput - Processing Button %.02d (%s)\n", number, pressed ? "Down" : "Up");
    if (number != kIdent && !pressed) {
        return;
    }
    // Switches 1 to 8 are digits 0 to 7. A digit shows on the board, and the fourth digit sends
    // the code.
    if (number >= kDigit0 && number <= kDigit7) {
        const int digit = number - kDigit0;
        Log("Enter position: %d\tChar: %c", entry_.enterPosition, '0' + digit);
        switch (entry_.Digit(digit)) {
            case CodeEntry::Key::Ignored:
                break;
            case CodeEntry::Key::Show:
                SetDisplay();
                break;
            case CodeEntry::Key::Send:
                SendXpndrCode();
                break;
        }
    } else if (number == kPositionLeft || number == kPositionRight) {
        // Switch 9 gives position 1, and switch 10 gives 2.
        TransmitCustomEvent(
            xpndr_id::kPosition,
            static_cast<std::uint32_t>(number - kPositionLeft) + xpndr_position::kLeft);
    } else if (number == kClear) {
        entry_.Clear();
        SetDisplay();
    } else if (number == kIdent) {
        SendSwitchMessage(pressed ? "XPNDR_IDENT=1" : "XPNDR_IDENT=0");
        TransmitCustomEvent(xpndr_id::kIdent,
                            pressed ? xpndr_ident::kPressed : xpndr_ident::kReleased);
    } else if (number >= kModeOff && number <= kModeBelow) {
        // Switches 17 to 21 map to modes 1 to 5. Switch 19 gives mode 3, which is table entry 2,
        // so the text reads TCAS_MODE_SWITCH=4.
        const std::uint32_t mode = static_cast<std::uint32_t>(number - kModeOff) + xpndr_mode::kOff;
        char text[80];
        std::snprintf(text, sizeof text, "TCAS_MODE_SWITCH=%d", kTcasSwitchNumbers[mode - 1]);
        SendSwitchMessage(text);
        TransmitCustomEvent(xpndr_id::kMode, mode);
    } else if (number >= kStatusStandby && number <= kStatusOn) {
        // Switches 22 to 24 give status 1 to 3.
        TransmitCustomEvent(xpndr_id::kStatus, static_cast<std::uint32_t>(number - kStatusStandby) +
                                                   xpndr_status::kStandby);
    }
}

// The text read as hex is the packed form XPNDR_SET takes: "7700" gives 0x7700. The send goes out
// before MarkSent, which then decides whether this module or a later report refreshes the display.
void TransponderModule::SendXpndrCode() {
    const std::uint32_t code = HexCodeValue(entry_.enterData);
    Log("Sending %s to FS as %d", entry_.enterData.c_str(), static_cast<int>(code));
    TransmitEvent(xpndr_id::kXpndrSet, code, [this, code](SimResult) {
        LogAt(log_level::kHeader, "Error sending SimConnect XPNDR set command %.04X", code);
    });
    switch (entry_.MarkSent()) {
        case CodeEntry::Sent::Repeat:
            Log("SimConnect is instructed to only send changes, so lets update the display.");
            SetDisplay();
            break;
        case CodeEntry::Sent::AlreadyHeld:
            // Keyed in as the simulator holds it: no change, so no report will show it.
            Log("The simulator already holds this code, so lets update the display.");
            SetDisplay();
            break;
        case CodeEntry::Sent::AwaitReport:
            break;
    }
}

// Does nothing without an active board; the write goes through the gated call.
void TransponderModule::SetDisplay() {
    Log("Set display on device");
    if (!activeController_) {
        Log("Global controller not set yet...skipping...\n");
        return;
    }
    Log("Setting XPNDR device screen to %s\n", entry_.enterData.c_str());
    WriteDisplayIfOn(activeController_, kCodeDisplayPosition, entry_.enterData.c_str(), -1, 1, ' ');
}

// The value is stored before the board check so that SetAvionics can reapply it later. Only 1
// lights the digits.
void TransponderModule::SetPanelLight(std::uint8_t value) {
    panelLightOn_ = value;
    if (!activeController_) {
        return;
    }
    Log("Setting light panel on device: %d\n", value);
    WriteDisplayIfOn(activeController_, kLightDisplayPosition,
                     panelLightOn_ == 1 ? kLightOn : kLightOff, -1, 1, ' ');
}

// Writes directly so the board follows the switch at once. On restores the legend LEDs, the
// lighting and the code text; off blanks both displays and the LEDs.
void TransponderModule::SetAvionics(std::uint8_t value) {
    avionicsOn_ = value;
    Log("Avionics switch changed: %d\n", value);
    if (!activeController_) {
        return;
    }
    // The gate's own switch: these writes go past it.
    if (avionicsOn_ == 1) {
        for (int led : kLegendLeds) {
            activeController_->SetLed(led, true);
        }
        SetPanelLight(panelLightOn_);
        activeController_->WriteDisplay(kCodeDisplayPosition, entry_.enterData.c_str(), -1, 1, ' ');
    } else {
        for (int led : kLegendLeds) {
            activeController_->SetLed(led, false);
        }
        activeController_->WriteDisplay(kLightDisplayPosition, kLightOff, -1, 1, ' ');
        activeController_->WriteDisplay(kCodeDisplayPosition, kCodeBlank, -1, 1, ' ');
    }
}

// Does nothing without a window service or a receiver window. The text travels as a global atom,
// which is deleted once the bounded send returns or times out.
void TransponderModule::SendSwitchMessage(const std::string& text) {
    WindowMessaging* windows = platform_.windowMessages;
    if (!windows) {
        return;
    }
    const WindowId receiver = windows->FindTopLevelWindow(kReceiverClass, kReceiverTitle);
    if (receiver == 0) {
        return;
    }
    const GlobalAtom atom = windows->AddGlobalAtom(text);
    const std::uint32_t message = windows->RegisterMessage(kReceiverMessage);
    // Bounded: a receiver that hangs must not stop the panel.
    if (windows->SendBounded(receiver, message, atom, 0, kReceiverTimeoutMs) ==
        SendOutcome::TimedOut) {
        LogAt(log_level::kHeader, "The %s window did not take %s within %u ms\n", kReceiverClass,
              text.c_str(), kReceiverTimeoutMs);
    }
    windows->DeleteGlobalAtom(atom);
}

}  // namespace zrx
