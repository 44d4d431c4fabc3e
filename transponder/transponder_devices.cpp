// Finding and taking the transponder boards, releasing them, and taking them again when
// boards come and go.
#include <string>
#include <vector>

#include "transponder/transponder_module.h"

namespace zrx {

namespace {

// Boards of either model are found. Those reporting the radio model are kept only when their
// serial is listed below.
const std::vector<std::string> kTransponderModels = {"3305", "4C5A"};
constexpr const char* kRadioModel = "4C5A";
// Transponder boards that carry a radio panel's model bytes.
constexpr const char* kTransponderSerials[] = {"0000082E", "0000082F"};

bool IsTransponderSerial(const std::string& serial) {
    for (const char* known : kTransponderSerials) {
        if (serial == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The active board is released before the collection closes. The pointer is cleared so later
// display writes skip.
void TransponderModule::ReleaseBoards() {
    if (activeController_) {
        ReleaseBoard(activeController_);
        activeController_ = nullptr;
    }
    CloseControllers();
}

// Every matching board is taken and made active in turn, so the last one found ends up active.
// Each new board drops any entry under way, gets the current code if one is known, and has its
// legend LEDs set through the gated call.
void TransponderModule::LoadDevices() {
    Log("Opening Vantrel devices\n");
    if (ControllersOpen()) {
        Log("Controllers already opened, closing first\n");
        activeController_ = nullptr;
        CloseControllers();
    }
    if (!OpenControllers()) {
        LogAt(log_level::kHeader, "Unable to open controllers\n");
        if (simRunning_) {
            ShowSimulatorText("ZRX-XPNDR - Unable to open the controller interface.", sim::kTextRed,
                              5.0f);
        }
        return;
    }
    for (const auto& [serial, controller] : controllers_->FindByModels(kTransponderModels)) {
        std::string model;
        controller->GetModel(model, 1);
        if (model == kRadioModel) {
            if (!IsTransponderSerial(serial)) {
                continue;
            }
            Log("Detected a device that is really a XPNDR, switching type in software");
        }
        Log("Processing controller %s\n", serial.c_str());
        entry_.Abandon();
        TakeBoard(controller);
        activeController_ = controller;
        if (entry_.enterData != kNoCode) {
            Log("New controller activated.  setting the display data (%s) and lights\n",
                entry_.enterData.c_str());
            SetDisplay();
        }
        Log("Turning on the legend (left)");
        for (int led : kLegendLeds) {
            SetLedIfOn(controller, led, true);
        }
    }
    // Also reached when opening worked but no board matched, or when only radio-model boards with
    // unlisted serials were found.
    if (!activeController_ && simRunning_) {
        ShowSimulatorText("No ZRX-XPNDR modules are connected.", sim::kTextRed, 5.0f);
    }
}

}  // namespace zrx
