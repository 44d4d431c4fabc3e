// Finding and taking the radio panels, giving each new one its type through the simulator's
// menu while it shows the identify pattern, resetting the types, releasing the panels, and
// reloading them when boards come and go.
#include <chrono>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "radio/radio_module.h"

namespace zrx {

namespace {

// Model strings handed to FindByModels; the controllers matching them are the only ones
// LoadDevices takes as radio panels.
const std::vector<std::string> kRadioModels = {"4C5A", "4C55", "4C56"};
// Boards with these serials carry a radio panel's model bytes but are no radio panels.
constexpr const char* kNotRadioSerials[] = {"0000082E", "0000082F"};
// Settings section holding each panel's type under its serial. ApplyRadioType writes it as decimal
// text, LoadDevices reads it back with GetInt, and ResetRadioConfig deletes it whole.
constexpr const char* kConfigSection = "Config";
constexpr int kTakenLeds[] = {83, 88};
// Pause between frames of the identify pattern; six frames make one circle, 1.8 s.
constexpr std::chrono::milliseconds kIdentifyStep(300);

// One menu block: title, prompt and items, each closed by a NUL, and one NUL more.
std::string MenuBlock(const std::vector<const char*>& strings) {
    // Example: {"T", "P", "A"} gives "T\0P\0A\0\0", seven bytes. The string keeps the embedded
    // NULs, and the menus pass size(), so the final double NUL is sent too.
    std::string block;
    for (const char* text : strings) {
        block += text;
        block += '\0';
    }
    block += '\0';
    return block;
}

const std::string& ConfigMenu() {
    // Built once, on first use. OnConfigMenuAnswer casts the chosen item's number straight to a
    // RadioType, so the item order must follow those type numbers.
    static const std::string menu =
        MenuBlock({"ZRX-RADIO Configuration Menu",
                   "Please choose a type and location for this radio:", "COM1", "COM2", "NAV1",
                   "NAV2", "ADF1", "ADF2"});
    return menu;
}

const std::string& ResetMenu() {
    // Only item 0, "Yes", resets anything (see OnResetMenuAnswer).
    static const std::string menu =
        MenuBlock({"ZRX-RADIO Device Reset Menu", "Are you sure you want to reset all the radio's?",
                   "Yes - Reset all radios", "No - Leave it"});
    return menu;
}

bool IsExcludedSerial(const std::string& serial) {
    for (const char* excluded : kNotRadioSerials) {
        if (serial == excluded) {
            return true;
        }
    }
    return false;
}

}  // namespace

void RadioModule::ReleaseBoards() {
    // CloseRadios stops the identify pattern and releases every board while the controller
    // interface is still open.
    CloseRadios();
    if (controllers_) {
        controllers_->Close();
    }
}

void RadioModule::LoadDevices() {
    Log("Loading devices");
    // An open interface is closed with its panels first, so the table is rebuilt from scratch
    // rather than merged.
    if (controllers_ && controllers_->IsOpen()) {
        Log("Already open, closing first...");
        CloseRadios();
        controllers_->Close();
    }
    if (!controllers_ || !controllers_->Open()) {
        Log("Error opening devices");
        // Even without an open interface, the queue drops serials that are no longer in the table,
        // so no menu waits for them.
        PruneConfigQueue();
        if (simRunning_) {
            ShowSimulatorText("ZRX-RADIO - Unable to open the controller interface.", sim::kTextRed,
                              5.0f);
        }
        return;
    }
    Log("Devices opened");
    const unsigned count = controllers_->GetCount();
    context_->log.LogLine(log_level::kNotice, "LoadDevices", "Total controllers in the system: %d",
                          static_cast<int>(count));
    // Keyed by serial; only these controllers are taken, while the loop below merely logs every
    // controller's model.
    const std::map<std::string, CVantrelController*> radios =
        controllers_->FindByModels(kRadioModels);
    for (unsigned index = 0; index < count; ++index) {
        CVantrelController* controller = controllers_->GetController(static_cast<int>(index));
        if (!controller) {
            continue;
        }
        std::string model;
        controller->GetModel(model, 1);
        Log("%s is %s\n", controller->GetSerialNumber().c_str(), model.c_str());
    }

    if (radios.empty()) {
        Log("No controllers found in the system.\n");
    } else {
        Log("Controllers found, processing...\n");
        for (const auto& [serial, controller] : radios) {
            // Skipped before anything is stored, so such a board is neither taken nor queued.
            if (IsExcludedSerial(serial)) {
                continue;
            }
            Log("Processing radio: %s\n", serial.c_str());
            RadioEntry entry;
            entry.controller = controller;
            entry.serial = serial;
            // A serial with no stored type reads as kNotConfigured and so goes to the
            // configuration queue.
            entry.type =
                context_->settings.GetInt(kConfigSection, serial, radio_type::kNotConfigured);
            if (entry.type == radio_type::kNotConfigured) {
                QueueForConfiguration(serial);
                Log("Radio not configured.\n");
            } else {
                Log("Radio configured as type: %d\n", entry.type);
            }
            radioTable_[serial] = entry;
            // The board is taken before any frequency or LED write reaches it.
            TakeBoard(controller);
            if (entry.type != radio_type::kNotConfigured) {
                ShowBothFrequencies(entry.type);
                // Only changed values arrive as data: the lighting switch's last value is all
                // this panel will hear of it.
                SetLedIfOn(controller, kPanelLightLed, panelLightOn_ == 1);
            }
            for (int led : kTakenLeds) {
                SetLedIfOn(controller, led, true);
            }
        }
    }

    // Runs after the table is complete, so serials queued before a reload whose panel did not come
    // back are dropped here.
    PruneConfigQueue();
    if (radioTable_.empty() && simRunning_) {
        ShowSimulatorText("No ZRX-RADIO modules are connected.", sim::kTextRed, 5.0f);
    }
    if (!configQueue_.empty()) {
        // No panel counts as being configured until the simulator reports the menu shown; then
        // OnConfigMenuAnswer takes the queue front.
        configuringSerial_.clear();
        Log("Sending config menu\n");
        ShowConfigMenu();
    }
}

void RadioModule::QueueForConfiguration(const std::string& serial) {
    // A panel already waiting keeps its place: a second entry would only bring a menu that
    // configures nothing.
    for (const std::string& queued : configQueue_) {
        if (queued == serial) {
            return;
        }
    }
    configQueue_.push_back(serial);
}

void RadioModule::PruneConfigQueue() {
    // Only panels that are here and still without a type wait for the menu; a panel pulled
    // out meanwhile would bring a menu that configures nothing.
    for (auto it = configQueue_.begin(); it != configQueue_.end();) {
        auto found = radioTable_.find(*it);
        if (found == radioTable_.end() || found->second.type != radio_type::kNotConfigured) {
            it = configQueue_.erase(it);
        } else {
            ++it;
        }
    }
    // A serial whose panel left is forgotten, so a late menu answer finds no entry and stores no
    // type for it.
    if (radioTable_.find(configuringSerial_) == radioTable_.end()) {
        configuringSerial_.clear();
    }
}

void RadioModule::CloseRadios() {
    // The pattern writes to a panel only while the panel is held.
    StopIdentify();
    Log("Cleaning up controller memory\n");
    for (auto& [serial, entry] : radioTable_) {
        if (entry.controller) {
            ReleaseBoard(entry.controller);
        }
        // An ADF panel's standby lives only in the module, so it is written to settings before the
        // table is cleared. Frequencies is kept per type, so two panels of one ADF type write the
        // same value.
        if (IsAdf(entry.type)) {
            WriteLastStandby(entry.type, Frequencies(entry.type).standby);
        }
    }
    radioTable_.clear();
}

void RadioModule::ShowConfigMenu() {
    const std::string& menu = ConfigMenu();
    platform_.simConnect->Text(context_->sim, sim::kTextMenu, 0.0f, radio_id::kConfigMenu,
                               static_cast<std::uint32_t>(menu.size()), menu.data());
}

void RadioModule::ShowResetMenu() {
    const std::string& menu = ResetMenu();
    platform_.simConnect->Text(context_->sim, sim::kTextMenu, 0.0f, radio_id::kResetMenu,
                               static_cast<std::uint32_t>(menu.size()), menu.data());
}

void RadioModule::OnConfigMenuAnswer(std::uint32_t data) {
    // Three kinds of answer arrive: an item number up to kAdf2, the menu-displayed notice, and the
    // time-out notice. Any other value is ignored.
    if (data <= static_cast<std::uint32_t>(radio_type::kAdf2)) {
        FinishConfiguration(configuringSerial_, static_cast<RadioType>(data));
    } else if (data == sim::kMenuDisplayed) {
        if (configQueue_.empty()) {
            return;
        }
        // The pattern starts only for a queue front that is still connected, untyped and held, so
        // the user can see which panel the menu is about.
        auto found = radioTable_.find(configQueue_.front());
        if (found != radioTable_.end() && found->second.type == radio_type::kNotConfigured &&
            found->second.controller) {
            configuringSerial_ = found->first;
            Log("Starting identify\n");
            StartIdentify(found->second.controller);
        }
    } else if (data == sim::kMenuTimeout) {
        Log("Menu timed out.\n");
        // The queue is kept on time-out, so the panel still waits; only the pattern stops and
        // configuringSerial_ is cleared.
        auto found = radioTable_.find(configuringSerial_);
        if (found != radioTable_.end() && found->second.type == radio_type::kNotConfigured &&
            IdentifyRunning()) {
            StopIdentify();
        }
        configuringSerial_.clear();
    }
}

void RadioModule::OnResetMenuAnswer(std::uint32_t data) {
    // 0 is the first item, "Yes - Reset all radios"; "No" does nothing.
    if (data == 0) {
        ResetRadioConfig();
    }
}

void RadioModule::FinishConfiguration(const std::string& serial, RadioType type) {
    Log("Config finished for this radio: %s, %d\n", serial.c_str(), type);
    ApplyRadioType(serial, type);
    // The serial being configured was taken from the queue front, so popping the front removes it,
    // and the next panel's menu follows at once.
    if (!configQueue_.empty()) {
        configQueue_.pop_front();
    }
    configuringSerial_.clear();
    if (!configQueue_.empty()) {
        Log("Devices still to configure (%d), displaying menu\n",
            static_cast<int>(configQueue_.size()));
        ShowConfigMenu();
    }
}

void RadioModule::ApplyRadioType(const std::string& serial, RadioType type) {
    auto found = radioTable_.find(serial);
    if (found == radioTable_.end()) {
        return;
    }
    RadioEntry& entry = found->second;
    // Stored as decimal text, e.g. type 2 as "2", which LoadDevices reads back with GetInt.
    context_->settings.WriteString(kConfigSection, serial, std::to_string(type));
    entry.type = type;
    if (entry.controller) {
        if (IdentifyRunning()) {
            // Joins the pattern, so its last blank write comes before the frequencies.
            StopIdentify();
        }
        if (type != radio_type::kNotConfigured) {
            ShowBothFrequencies(type);
            SetLedIfOn(entry.controller, kPanelLightLed, panelLightOn_ == 1);
        }
    }
}

void RadioModule::ResetRadioConfig() {
    Log("Resetting radio config\n");
    // Deletes every stored type, including those of panels not connected now; those are queued
    // again when next loaded.
    context_->settings.DeleteSection(kConfigSection);
    Log("Config file cleared\n");
    for (auto& [serial, entry] : radioTable_) {
        Log("Resetting radio: %s\n", serial.c_str());
        entry.type = radio_type::kNotConfigured;
        if (entry.controller) {
            Log("Clearing display\n");
            WriteDisplayIfOn(entry.controller, 1, kTenBlanks, -1, 1, ' ');
        }
        Log("Assigning to config list\n");
        QueueForConfiguration(serial);
    }
    Log("Setting the config menu\n");
    // Shown even with no panels connected; the queue is then empty, so a displayed notice starts
    // no pattern.
    ShowConfigMenu();
}

// ---------------------------------------------------------------------------------------------
// The identify pattern

void RadioModule::StartIdentify(CVantrelController* controller) {
    {
        // Set before the thread starts, so RunIdentify's loop sees it true. If creating the thread
        // throws, the flag stays set until the next StopIdentify.
        std::lock_guard<std::mutex> lock(identifyLock_);
        identifyRunning_ = true;
    }
    try {
        identifyThreads_.emplace_back(&RadioModule::RunIdentify, this, controller);
    } catch (const std::system_error& e) {
        LogError("The identify pattern could not start: %s\n", e.what());
    }
}

void RadioModule::StopIdentify() {
    {
        std::lock_guard<std::mutex> lock(identifyLock_);
        // Cleared under the lock that RunIdentify waits with, so the thread cannot miss the change
        // between its check and its wait.
        identifyRunning_ = false;
    }
    // Wakes each pattern thread at once instead of after up to 300 ms.
    identifyWake_.notify_all();
    // Joining ensures no pattern write follows the return. It must not be called from a pattern
    // thread, which would then join itself.
    for (std::thread& thread : identifyThreads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    identifyThreads_.clear();
}

bool RadioModule::IdentifyRunning() {
    std::lock_guard<std::mutex> lock(identifyLock_);
    return identifyRunning_;
}

void RadioModule::RunIdentify(CVantrelController* controller) {
    try {
        // "!" to "&" each light one outer segment, a to f: one segment circles on every digit.
        char code = 33;
        // The lock guards identifyRunning_ only. It is released around each device write, so
        // StopIdentify never waits on the panel.
        std::unique_lock<std::mutex> lock(identifyLock_);
        while (identifyRunning_) {
            const std::string text(10, code);
            // Example: 38 ("&") is followed by 39, which wraps to 33 ("!"), so six frames cycle.
            code = static_cast<char>(code + 1 == 39 ? 33 : code + 1);
            lock.unlock();
            controller->WriteDisplay(1, text.c_str(), -1, 1, ' ');
            lock.lock();
            // Returns after 300 ms, or at once when StopIdentify clears the flag.
            identifyWake_.wait_for(lock, kIdentifyStep, [this] { return !identifyRunning_; });
        }
        lock.unlock();
        // After the loop the last frame is blanked, so a stopped pattern leaves the digits empty.
        controller->WriteDisplay(1, kTenBlanks, -1, 1, ' ');
        Log("Identify thread completed\n");
    } catch (const std::exception& e) {
        LogError("The identify pattern failed: %s\n", e.what());
    }
}

}  // namespace zrx
