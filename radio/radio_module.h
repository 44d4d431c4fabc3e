// The ZRX-RADIO module: its state for one run of the program and every routine that works on
// it. The state and the simulator connection belong to the main thread. The library threads
// only hand work over: the shared panel module (runtime/panel_module.h) queues switch reports
// and board changes for the polling loop. The identify pattern runs on threads of its own and
// touches only its panel, which it stops writing before the panel is released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards/vantrel_controllers.h"
#include "platform/platform.h"
#include "radio/radio_types.h"
#include "runtime/panel_module.h"

namespace zrx {

// One panel taken into use.
struct RadioEntry {
    CVantrelController* controller = nullptr;  // not owned; null = none
    RadioType type = radio_type::kNotConfigured;
    bool lampTest = false;  // the lamp-test button is held
    std::string serial;
};

class RadioModule : public PanelModule {
  public:
    explicit RadioModule(const Platform& platform);
    ~RadioModule() override;

  private:
    // --- State
    FrequencySet& Frequencies(RadioType type) { return frequencyTable_[type]; }

    // --- Frequencies and displays
    void UpdateFrequencyDisplays(RadioType type, int position, float kHz);
    void ShowBothFrequencies(RadioType type);
    void SetAvionics(std::uint8_t value);
    void SetPanelLight(std::uint8_t value);
    float ReadLastStandby(RadioType type, float defaultValue);
    void WriteLastStandby(RadioType type, float value);
    void AdjustAdfStandby(RadioEntry& entry, float step);
    void TransferAdf(RadioEntry& entry);
    SimResult TransmitEventWithData(std::uint32_t eventId, std::uint32_t data);

    // --- Input
    void BuildKeyMaps() override;
    // The report, for the panel that now has that serial, if any.
    void HandleSwitch(const std::string& serial, int number, int state) override;
    void ProcessInput(RadioEntry& entry, int number, bool released);
    void HandleAdfInput(RadioEntry& entry, int number);
    // The event the type's key map gives the switch, or false.
    bool EventFor(RadioType type, int number, std::uint32_t* eventId) const;

    // --- Devices and configuration
    void ReleaseBoards() override;
    void LoadDevices() override;
    void CloseRadios();
    void ShowConfigMenu();
    void ShowResetMenu();
    void OnConfigMenuAnswer(std::uint32_t data);
    void OnResetMenuAnswer(std::uint32_t data);
    void FinishConfiguration(const std::string& serial, RadioType type);
    void ApplyRadioType(const std::string& serial, RadioType type);
    void ResetRadioConfig();
    void QueueForConfiguration(const std::string& serial);
    void PruneConfigQueue();
    void StartIdentify(CVantrelController* controller);
    void StopIdentify();
    bool IdentifyRunning();
    void RunIdentify(CVantrelController* controller);

    // --- Simulator link
    void SetUpSimulatorLink() override;
    void TearDownSimulatorLink() override;
    void OnEvent(std::uint32_t eventId, std::uint32_t data) override;
    void OnSimState(std::int32_t integer) override;
    void OnData(const SimObjectData& data) override;

    // Main thread only.
    std::map<std::string, RadioEntry> radioTable_;
    std::map<RadioType, FrequencySet> frequencyTable_;
    std::map<RadioType, std::map<int, std::uint32_t>> keyMaps_;  // filled before threads start
    std::deque<std::string> configQueue_;
    std::string configuringSerial_;
    std::vector<std::thread> identifyThreads_;

    // The identify pattern's signal, shared with its threads.
    std::mutex identifyLock_;
    std::condition_variable identifyWake_;
    bool identifyRunning_ = false;
};

}  // namespace zrx
