// The ZRX-MULTIRADIO module: its state for one run of the program and every routine that works
// on it. The state and the simulator connection belong to the main thread; the shared panel
// module (runtime/panel_module.h) hands switch reports and board changes from the library's
// threads to the polling loop, so nothing here runs on another thread.
//
// Where each part lives: multiradio_module.cpp (identity and texts), multiradio_channels.cpp
// (channels, displays, indicators, panel light and avionics), multiradio_input.cpp (key maps
// and switch input), multiradio_devices.cpp (taking and releasing the panels),
// multiradio_link.cpp (the simulator link).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "multiradio/multiradio_types.h"
#include "runtime/panel_module.h"

namespace zrx {

class MultiRadioModule : public PanelModule {
  public:
    explicit MultiRadioModule(const Platform& platform);
    ~MultiRadioModule() override;

  protected:
    // One panel taken into use.
    struct RadioEntry {
        CVantrelController* controller = nullptr;  // not owned; null = none
        multiradio::Channel channel = multiradio::kDefaultChannel;
        std::string serial;
    };

    // --- Channels, displays and indicators
    multiradio::FrequencyPair& Frequencies(multiradio::Channel channel) {
        return frequencyTable_[channel];
    }
    void UpdateFrequencyDisplays(multiradio::Channel channel, int position, float kHz);
    void SwitchChannel(const std::string& serial, multiradio::Channel channel);
    void WriteChannelSetting(const std::string& serial, multiradio::Channel channel);
    void WritePanelLight(CVantrelController* controller);
    void SetPanelLight(std::uint8_t value);
    void SetAvionics(std::uint8_t value);

    // --- Input
    void BuildKeyMaps() override;
    // The report, for the panel that now has that serial; nothing for any other.
    void HandleSwitch(const std::string& serial, int number, int state) override;
    void ProcessInput(RadioEntry& entry, int number, bool released);
    void TransmitMappedEvent(multiradio::Channel channel, int number);

    // --- Devices
    void LoadDevices() override;
    void CloseRadios();
    void ReleaseBoards() override;

    // --- Simulator link
    void SetUpSimulatorLink() override;
    void TearDownSimulatorLink() override;
    void OnEvent(std::uint32_t eventId, std::uint32_t data) override;
    void OnSimState(std::int32_t integer) override;
    void OnData(const SimObjectData& data) override;

  private:
    // Main thread only.
    std::map<std::string, RadioEntry> radioTable_;
    std::map<multiradio::Channel, multiradio::FrequencyPair> frequencyTable_;
    // Channel -> (switch -> client event id or kNoEvent); filled before the boards are taken.
    std::map<multiradio::Channel, std::map<int, std::int32_t>> keyMaps_;
};

}  // namespace zrx
