// The board watch, taking and releasing boards, and the hand-over of switch reports and board
// changes from the library's threads to the main thread.
#include <exception>
#include <string>
#include <utility>

#include "runtime/panel_module.h"

namespace zrx {

void PanelModule::StartBoardWatch() {
    if (!platform_.deviceChanges) {
        return;
    }
    detector_ = std::make_unique<CVantrelControllerChangeDetector>(*platform_.deviceChanges);
    detector_->Start(
        [this](int event, int userValue) { return OnControllerChange(event, userValue); }, 0);
}

void PanelModule::StopBoardWatch() {
    if (detector_) {
        detector_->Stop();
    }
}

bool PanelModule::ControllersOpen() const {
    return controllers_ && controllers_->IsOpen();
}

bool PanelModule::OpenControllers() {
    return controllers_ && controllers_->Open();
}

void PanelModule::CloseControllers() {
    if (controllers_) {
        controllers_->Close();
    }
}

void PanelModule::TakeBoard(CVantrelController* controller) {
    controller->Lock();  // a board another program holds is taken all the same
    controller->EnableLedMatrix(true);
    controller->EnableSwitches(
        true,
        [this](const char* board, int number, int state, int userValue) {
            return OnSwitch(board, number, state, userValue);
        },
        0, false);
}

void PanelModule::ReleaseBoard(CVantrelController* controller) {
    controller->DisableSwitches();
    controller->EnableLedMatrix(false);
    controller->Unlock();
}

int PanelModule::OnSwitch(const char* serial, int number, int state, int /*userValue*/) {
    // Switch thread: copy what the report says and let the main thread act on it, so this
    // thread never waits for the module (DisableSwitches waits for this thread).
    try {
        std::string copy = serial ? serial : "";
        if (!context_->work.Post(
                [this, copy, number, state] { HandleSwitch(copy, number, state); })) {
            context_->log.LogLine(log_level::kError, context_->identity.name,
                                  "Switch %d of %s could not be queued\n", number, copy.c_str());
        }
    } catch (const std::exception&) {
        // Out of memory: the report is lost, the switch thread goes on.
    }
    return 1;
}

int PanelModule::OnControllerChange(int event, int /*userValue*/) {
    // Detector thread: the reload runs on the main thread, which owns the panels.
    if (event == kBoardArrived || event == kBoardRemoved) {
        WorkQueue::Work handle = [this, event] { HandleControllerChange(event); };
        ++changesQueued_;
        if (!context_->work.Post(std::move(handle))) {
            --changesQueued_;
            context_->log.LogLine(log_level::kError, context_->identity.name,
                                  "Board change %d could not be queued\n", event);
        }
    }
    return 1;
}

void PanelModule::HandleControllerChange(int event) {
    // A board that is bumped in its socket sends changes faster than a reload (which
    // identifies every board) takes; one reload after the last of them is enough, and knob
    // turns queued behind the changes are not held up by reloads nobody needs.
    const bool last = --changesQueued_ == 0;
    ShowSimulatorText(event == kBoardArrived ? texts_.boardArrived : texts_.boardRemoved,
                      sim::kTextWhite, 5.0f);
    if (last) {
        LoadDevices();
    }
}

}  // namespace zrx
