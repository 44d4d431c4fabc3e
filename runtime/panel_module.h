// What the three panel modules share above the frame: the module flags, the log lines with the
// module's name, simulator texts, client event transmission, the avionics-gated panel writes,
// taking and releasing boards, the board watch, and the decoding of the messages every panel
// module handles. A module derives from PanelModule and fills in its own steps.
//
// Threads: the state here and in the derived module belongs to the main thread. The library
// threads only hand work over: a switch report (OnSwitch, on a board's switch thread) and a
// board change (OnControllerChange, on the detector's thread) are queued for the polling loop,
// which runs HandleSwitch and HandleControllerChange. A library thread never waits for the
// module, so DisableSwitches cannot deadlock with a switch callback.
//
// Where each part lives: panel_module.cpp (state, log lines, texts, transmission, gated
// writes), panel_boards.cpp (the board watch, taking and releasing boards, the hand-overs),
// panel_link.cpp (the frame steps, data definitions and message decoding).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "boards/change_detector.h"
#include "boards/vantrel_controllers.h"
#include "platform/platform.h"
#include "runtime/module_frame.h"
#include "runtime/sim_messages.h"

namespace zrx {

// The identifiers a panel module gives SimConnect that the shared code uses.
struct PanelModuleIds {
    std::uint32_t textShownEvent;  // the completion event of every text line the module shows
    std::uint32_t simStateRequest = 1;
    std::uint32_t dataRequest = 2;
    std::uint32_t dataDefinition = 0;
};

// The module's own wording and rules where the panel modules differ.
struct PanelModuleTexts {
    // White simulator texts for a board plugged in and pulled out.
    const char* boardArrived;
    const char* boardRemoved;
    // When set, every simulator text is logged first with this format ("%s" is the text).
    const char* shownTextLog = nullptr;
};

// One variable of the module's data definition.
struct DatumDefinition {
    std::uint32_t id;
    const char* variable;
    const char* units;
    std::uint32_t type;
};

// The variables every panel module follows: LIGHT PANEL (datum 1), then AVIONICS MASTER
// SWITCH (datum 0).
extern const DatumDefinition kPanelLightAndAvionicsData[2];
// COM1 and COM2 active and standby frequencies in kHz, datums 2 to 5.
extern const DatumDefinition kComFrequencyData[4];

// A client event the module maps to a simulator or custom event, with its id.
struct ClientEventName {
    std::uint32_t id;
    const char* name;
};

// What counts as a failed transmission: a negative result (SimConnect's failure codes), or
// any result but 0.
enum class TransmitFailure { kNegative, kNonZero };

class PanelModule {
  public:
    PanelModule(const Platform& platform, const PanelModuleIds& ids, const PanelModuleTexts& texts);
    virtual ~PanelModule();
    PanelModule(const PanelModule&) = delete;
    PanelModule& operator=(const PanelModule&) = delete;

    // The steps the frame runs.
    ModuleSteps Steps();

  protected:
    // --- Frame steps the module fills in (main thread).
    virtual void BuildKeyMaps() {}
    virtual void SetUpSimulatorLink() = 0;
    virtual void TearDownSimulatorLink() = 0;
    // Release every board and close the collection.
    virtual void ReleaseBoards() = 0;

    // --- Work the shared code hands to the module (main thread).
    virtual void LoadDevices() = 0;
    // A switch report of a board whose switches were enabled with TakeBoard. The board may
    // have been released since the report was queued.
    virtual void HandleSwitch(const std::string& serial, int number, int state) = 0;
    // An event, the answer to the "Sim" state request, and a tagged data message of the data
    // request. Kinds and requests the module does not handle never reach these.
    virtual void OnEvent(std::uint32_t eventId, std::uint32_t data) = 0;
    virtual void OnSimState(std::int32_t integer) = 0;
    virtual void OnData(const SimObjectData& data) = 0;

    // --- Log lines with the module's name as their source.
    void Log(const char* format, ...) ZRX_PRINTF_FORMAT(2, 3);
    void LogError(const char* format, ...) ZRX_PRINTF_FORMAT(2, 3);
    void LogAt(int level, const char* format, ...) ZRX_PRINTF_FORMAT(3, 4);

    // --- The simulator
    // One text line (sim::kTextWhite or sim::kTextRed) for `seconds`, with the module's
    // text-shown event; logged only where the module's texts say so.
    void ShowSimulatorText(const char* text, std::uint32_t textType, float seconds);
    // Transmits a client event on the user aircraft, group 1 taken as priority. A failed
    // result, as `failure` counts it, is handed to `logFailure` when one is given.
    SimResult TransmitEvent(std::uint32_t eventId, std::uint32_t data,
                            const std::function<void(SimResult)>& logFailure = nullptr,
                            TransmitFailure failure = TransmitFailure::kNegative);
    // AddToDataDefinition of each datum, epsilon 0, into the module's definition.
    void AddData(const DatumDefinition* data, std::size_t count);
    template <std::size_t N>
    void AddData(const DatumDefinition (&data)[N]) {
        AddData(data, N);
    }
    // MapClientEventToSimEvent of each event, in order.
    void MapClientEvents(const ClientEventName* events, std::size_t count);
    template <std::size_t N>
    void MapClientEvents(const ClientEventName (&events)[N]) {
        MapClientEvents(events, N);
    }
    // The data request: changed values only, tagged, every visual frame, on the user
    // aircraft. Returns the call's result.
    SimResult RequestPanelData();

    // --- Panel output past the avionics gate: written only while AvionicsOn is 1.
    void WriteDisplayIfOn(CVantrelController* controller, int position, const char* text, int width,
                          int justify, char pad);
    void SetLedIfOn(CVantrelController* controller, int led, bool on);
    // Every LED and digit of the panel off: what a panel shows while the avionics are off.
    void DarkenPanel(CVantrelController* controller);

    // --- Boards
    void StartBoardWatch();
    void StopBoardWatch();
    bool ControllersOpen() const;
    // Opens the collection; false when the platform has no boards or opening failed.
    bool OpenControllers();
    // Closes the collection: every controller is deleted.
    void CloseControllers();
    // Claims the board (another process's claim does not stop it), switches its LED matrix
    // on and enables its switches, whose reports reach HandleSwitch on the main thread.
    void TakeBoard(CVantrelController* controller);
    // Switches off, LED matrix off, claim released, in that order.
    void ReleaseBoard(CVantrelController* controller);

    const Platform& platform_;
    ModuleContext* context_ = nullptr;  // set by the first step, before any thread starts

    // Module flags; main thread only.
    std::uint8_t avionicsOn_ = 0;
    std::uint8_t panelLightOn_ = 0;
    bool simRunning_ = false;
    // Null when the platform offers no HID transport: then no board can be opened.
    std::unique_ptr<CVantrelControllers> controllers_;
    std::unique_ptr<CVantrelControllerChangeDetector> detector_;

  private:
    void Attach(ModuleContext& context);
    // Switch thread: hands the report to the main thread.
    int OnSwitch(const char* serial, int number, int state, int userValue);
    // Detector thread: hands the change to the main thread.
    int OnControllerChange(int event, int userValue);
    // Main thread: the notice, then LoadDevices unless a later change is queued behind it
    // (its reload sees this change too).
    void HandleControllerChange(int event);
    bool OnSimConnectMessage(const ReceivedMessage& message);
    void LogMalformed(const ReceivedMessage& message);

    const PanelModuleIds ids_;
    const PanelModuleTexts texts_;
    // Board changes queued for the main thread and not handled yet.
    std::atomic<int> changesQueued_{0};
};

}  // namespace zrx
