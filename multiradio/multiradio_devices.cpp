// Taking the multi radio panels with their stored channels, and releasing them.
#include <map>
#include <string>

#include "multiradio/multiradio_module.h"

namespace zrx {

using namespace multiradio;

namespace {

constexpr int kModelHigh = 0x33;
constexpr int kModelLow = 0x18;
constexpr int kNoStoredChannel = -1;

}  // namespace

void MultiRadioModule::LoadDevices() {
    if (ControllersOpen()) {
        CloseRadios();
        CloseControllers();
    }
    if (!OpenControllers()) {
        if (simRunning_) {
            ShowSimulatorText("Multi Radio - Unable to open the controller interface.",
                              sim::kTextWhite, 5.0f);
        }
        return;
    }
    const std::map<std::string, CVantrelController*> panels =
        controllers_->FindByModel(kModelHigh, kModelLow);
    for (const auto& [serial, controller] : panels) {
        Log("Processing radio: %s\n", serial.c_str());
        Channel channel = context_->settings.GetInt("Config", serial, kNoStoredChannel);
        if (channel == kNoStoredChannel) {
            channel = kDefaultChannel;
        }
        // In the table before its switches are on: the board's first full report, which holds
        // the selector's position, is handled after the stored channel and so has the last
        // word.
        radioTable_[serial] = RadioEntry{controller, channel, serial};
        TakeBoard(controller);
        SwitchChannel(serial, channel);
        // Only changed values arrive as data: the lighting switch's last value is all this
        // panel will hear of it.
        WritePanelLight(controller);
    }
    if (radioTable_.empty() && simRunning_) {
        ShowSimulatorText("No Multi Radio modules are connected.", sim::kTextWhite, 5.0f);
    }
}

void MultiRadioModule::CloseRadios() {
    for (auto& [serial, entry] : radioTable_) {
        if (entry.controller) {
            ReleaseBoard(entry.controller);
        }
    }
    radioTable_.clear();
}

void MultiRadioModule::ReleaseBoards() {
    CloseRadios();
    CloseControllers();
}

}  // namespace zrx
