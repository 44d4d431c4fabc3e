// ZRX-MULTIRADIO run on a thread of its own against the simulator stand-in and virtual multi
// radio panels.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "multiradio/multiradio_program.h"
#include "tests/runtime/panel_rig.h"

namespace zrx {

class MultiRadioRig : public PanelRig {
  protected:
    static constexpr const char* kModule = "ZRX-MULTIRADIO";
    static constexpr const char* kSixBlanks = "      ";
    static constexpr std::uint32_t kSimStart = 4;
    static constexpr std::uint32_t kReload = 2;
    // Datum ids of the data request.
    static constexpr std::uint32_t kAvionics = 0;
    static constexpr std::uint32_t kPanelLight = 1;
    static constexpr std::uint32_t kCom1Active = 2;
    static constexpr std::uint32_t kCom1Standby = 3;
    static constexpr std::uint32_t kCom2Active = 4;
    static constexpr std::uint32_t kCom2Standby = 5;

    MultiRadioRig() : PanelRig(kModule, MultiRadioMain, 6) {}

    // A multi radio panel (model 3318), plugged in.
    std::shared_ptr<VirtualBoard> AddPanel(const std::string& serial) {
        return AddBoard(serial, eeprom_presets::MultiRadioPanel());
    }

    // A running simulation: SimStart, avionics and panel light on, and the panels settled.
    void Fly() {
        SendEvent(kSimStart);
        SendData({simmsg::Datum::Int32(kAvionics, 1), simmsg::Datum::Int32(kPanelLight, 1)});
        Settle();
    }
    void SendFrequency(std::uint32_t datum, float kHz) {
        SendData({simmsg::Datum::Float32(datum, kHz)});
        Sync();
    }

    // Taps a switch and returns once the module has handled its release.
    void TapHandled(VirtualBoard& board, int number) {
        char line[80];
        std::snprintf(line, sizeof line, "ProcessInput (%s) - Processing Button %.02d (Up)",
                      board.Serial().c_str(), number);
        const std::size_t before = LogCount(line);
        Tap(board, number);
        ASSERT_TRUE(Eventually([&] { return LogCount(line) > before; })) << line;
    }

    // What the panel's displays show: active (columns 1-6), standby (7-12), lighting (14-15).
    static std::string Active(const VirtualBoard& board) { return board.DisplayText(0, 6); }
    static std::string Standby(const VirtualBoard& board) { return board.DisplayText(6, 6); }
    static std::string Lighting(const VirtualBoard& board) { return board.DisplayText(13, 2); }
    // The lit channel indicators among LEDs 98 to 103.
    static std::vector<int> Indicators(const VirtualBoard& board) {
        std::vector<int> lit;
        for (int led = 98; led <= 103; ++led) {
            if (board.Led(led)) {
                lit.push_back(led);
            }
        }
        return lit;
    }
};

}  // namespace zrx
