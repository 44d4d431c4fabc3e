// Finding and taking the transponder boards, releasing them, and taking them again when
// boards come and go.
#include <string>
#include <vector>

#include "transponder/transponder_module.h"

namespace zrx {

namespace {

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

void TransponderModule::StartBoardWatch() {
    if (!platform_.deviceChanges) {
        return;
    }
    detector_ = std::make_unique<CVantrelControllerChangeDetector>(*platform_.deviceChanges);
    detector_->Start(
        [this](int event, int userValue) { return OnControllerChange(event, userValue); }, 0);
}

void TransponderModule::ReleaseBoards() {
    if (activeController_) {
        activeController_->DisableSwitches();
        activeController_->EnableLedMatrix(false);
        activeController_->Unlock();
        activeController_ = nullptr;
    }
    if (controllers_) {
        controllers_->Close();
    }
}

void TransponderModule::StopBoardWatch() {
    if (detector_) {
        detector_->Stop();
    }
}

int TransponderModule::OnControllerChange(int event, int /*userValue*/) {
    // Detector thread: the reload runs on the main thread, which owns the boards.
    if (event == kBoardArrived || event == kBoardRemoved) {
        if (!context_->work.Post([this, event] { HandleControllerChange(event); })) {
            context_->log.LogLine(log_level::kError, context_->identity.name,
                                  "Board change %d could not be queued\n", event);
        }
    }
    return 1;
}

void TransponderModule::HandleControllerChange(int event) {
    if (event == kBoardArrived) {
        ShowSimulatorText("ZRX-XPNDR detected a new Vantrel controller...", sim::kTextWhite, 5.0f);
    } else {
        ShowSimulatorText("ZRX-XPNDR detected a removal of an Vantrel controller...",
                          sim::kTextWhite, 5.0f);
    }
    LoadDevices();
}

void TransponderModule::LoadDevices() {
    Log("Opening Vantrel devices\n");
    if (controllers_ && controllers_->IsOpen()) {
        Log("Controllers already opened, closing first\n");
        activeController_ = nullptr;
        controllers_->Close();
    }
    if (!controllers_ || !controllers_->Open()) {
        LogError("Unable to open controllers\n");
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
        controller->Lock();  // a board another program holds is taken all the same
        controller->EnableLedMatrix(true);
        controller->EnableSwitches(
            true,
            [this](const char* board, int number, int state, int userValue) {
                return OnSwitch(board, number, state, userValue);
            },
            0, false);
        activeController_ = controller;
        if (entry_.enterData != kNoCode) {
            Log("New controller activated.  setting the display data (%s) and lights\n",
                entry_.enterData.c_str());
            SetDisplay();
        }
        Log("Turning on the legend (left)");
        for (int led : kLegendLeds) {
            SetLedIfOn(led, true);
        }
    }
    if (!activeController_ && simRunning_) {
        ShowSimulatorText("No ZRX-XPNDR modules are connected.", sim::kTextRed, 5.0f);
    }
}

}  // namespace zrx
