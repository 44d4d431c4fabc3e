// ZRX-RADIO run on a thread of its own against the simulator stand-in and virtual radio
// panels, with helpers to steer the flight and to wait for what the program does.
#pragma once

#include <memory>
#include <string>

#include "radio/radio_program.h"
#include "tests/runtime/panel_rig.h"

namespace zrx {

class RadioRig : public PanelRig {
  protected:
    static constexpr const char* kModule = "ZRX-RADIO";
    static constexpr const char* kTenBlanks = "          ";
    static constexpr const char* kAllLit = "8.8.8.8.8.8.8.8.8.8.";
    static constexpr int kPanelLightLed = 81;

    RadioRig() : PanelRig(kModule, RadioMain, 7) {}

    // A radio panel (model 4C5A unless told otherwise), plugged in.
    std::shared_ptr<VirtualBoard> AddPanel(
        const std::string& serial, const EepromIdentity& identity = eeprom_presets::RadioPanel()) {
        return AddBoard(serial, identity);
    }

    // A running simulation: SimStart, avionics and panel light on, and the panels settled.
    void Fly() {
        SendEvent(5);
        SendData({simmsg::Datum::Int32(0, 1), simmsg::Datum::Int32(1, 1)});
        Settle();
    }

    static ::testing::AssertionResult Shows(const VirtualBoard& board, const std::string& text) {
        if (Eventually([&] { return board.DisplayText(0, 10) == text; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << board.Serial() << " shows \"" << board.DisplayText(0, 10) << "\", not \"" << text
               << "\"";
    }
};

}  // namespace zrx
