// The ZRX-XPNDR module: its state for one run of the program and every routine that works on
// it. The state, the boards' outputs and the simulator connection belong to the main thread.
// The library threads only hand work over: a switch report (OnSwitch) and a board change
// (OnControllerChange) are queued for the polling loop, which runs them in order.
//
// Where the parts live: state, texts and event transmission in transponder_module.cpp; the
// panel (code entry, displays, lights, receiver texts) in transponder_panel.cpp; the boards
// in transponder_devices.cpp; the simulator link in transponder_link.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "boards/vantrel_controllers.h"
#include "platform/platform.h"
#include "runtime/module_frame.h"
#include "runtime/sim_messages.h"
#include "transponder/code_entry.h"
#include "transponder/transponder_types.h"

namespace zrx {

class TransponderModule {
  public:
    explicit TransponderModule(const Platform& platform);
    ~TransponderModule();
    TransponderModule(const TransponderModule&) = delete;
    TransponderModule& operator=(const TransponderModule&) = delete;

    // The steps the frame runs.
    ModuleSteps Steps();

  private:
    // --- State, texts and transmission
    void Attach(ModuleContext& context);
    void Log(const char* format, ...) ZRX_PRINTF_FORMAT(2, 3);
    void LogError(const char* format, ...) ZRX_PRINTF_FORMAT(2, 3);
    void ShowSimulatorText(const char* text, std::uint32_t textType, float seconds);
    // False when the simulator refused it; nothing is retried.
    bool TransmitEvent(std::uint32_t eventId, std::uint32_t data);
    // One of the four custom events; a failure is logged with the event's name.
    void TransmitCustomEvent(std::uint32_t eventId, std::uint32_t data);

    // --- The panel
    // Switch thread: hands the report to the main thread.
    int OnSwitch(const char* serial, int number, int state, int userValue);
    void ProcessInput(int number, bool pressed);
    void SendXpndrCode();
    void SetDisplay();
    void SetPanelLight(std::uint8_t value);
    void SetAvionics(std::uint8_t value);
    void SendSwitchMessage(const std::string& text);
    // Writes on the active board only while the avionics are on.
    void WriteDisplayIfOn(int position, const char* text);
    void SetLedIfOn(int led, bool on);

    // --- Devices
    void StartBoardWatch();
    void ReleaseBoards();
    void StopBoardWatch();
    // Detector thread: hands the change to the main thread.
    int OnControllerChange(int event, int userValue);
    void HandleControllerChange(int event);
    void LoadDevices();

    // --- Simulator link
    void SetUpSimulatorLink();
    void TearDownSimulatorLink();
    bool OnSimConnectMessage(const ReceivedMessage& message);
    void OnEvent(std::uint32_t eventId);
    void OnSimState(std::int32_t integer);
    void OnData(const SimObjectData& data);
    void LogMalformed(const ReceivedMessage& message);

    const Platform& platform_;
    ModuleContext* context_ = nullptr;  // set by the first step, before any thread starts

    // Main thread only.
    std::uint8_t avionicsOn_ = 0;
    std::uint8_t panelLightOn_ = 0;
    bool simRunning_ = false;
    CodeEntry entry_;
    CVantrelController* activeController_ = nullptr;  // owned by the collection
    // Null when the platform offers no HID transport: then no board can be opened.
    std::unique_ptr<CVantrelControllers> controllers_;
    std::unique_ptr<CVantrelControllerChangeDetector> detector_;
};

}  // namespace zrx
