// The ZRX-XPNDR module: its state for one run of the program and every routine that works on
// it. The state, the board outputs and the simulator connection belong to the main thread;
// switch reports and board changes reach it through the hand-over of PanelModule. Every taken
// board feeds the one code entry; only the active board shows it.
//
// Where the parts live: state, texts and event transmission in transponder_module.cpp; the
// panel (code entry, displays, lights, receiver texts) in transponder_panel.cpp; the boards
// in transponder_devices.cpp; the simulator link in transponder_link.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "runtime/panel_module.h"
#include "transponder/code_entry.h"
#include "transponder/transponder_types.h"

namespace zrx {

class TransponderModule : public PanelModule {
  public:
    explicit TransponderModule(const Platform& platform);

  private:
    // --- Texts and transmission
    // One of the four custom events; a failure is logged with the event's name.
    void TransmitCustomEvent(std::uint32_t eventId, std::uint32_t data);

    // --- The panel
    void HandleSwitch(const std::string& serial, int number, int state) override;
    void ProcessInput(int number, bool pressed);
    void SendXpndrCode();
    void SetDisplay();
    void SetPanelLight(std::uint8_t value);
    void SetAvionics(std::uint8_t value);
    void SendSwitchMessage(const std::string& text);

    // --- Devices
    void LoadDevices() override;
    void ReleaseBoards() override;

    // --- Simulator link
    void SetUpSimulatorLink() override;
    void TearDownSimulatorLink() override;
    void OnEvent(std::uint32_t eventId, std::uint32_t data) override;
    void OnSimState(std::int32_t integer) override;
    void OnData(const SimObjectData& data) override;

    // Main thread only.
    CodeEntry entry_;
    CVantrelController* activeController_ = nullptr;  // owned by the collection
};

}  // namespace zrx
