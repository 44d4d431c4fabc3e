// The panel module's state, log lines, texts, event transmission and gated panel writes.
#include "runtime/panel_module.h"

#include <cstdarg>
#include <cstring>

#include "platform/simconnect.h"

namespace zrx {

// The controller collection is built only when all four services it needs exist. Otherwise
// controllers_ stays null, OpenControllers returns false and ControllersOpen is false.
PanelModule::PanelModule(const Platform& platform, const PanelModuleIds& ids,
                         const PanelModuleTexts& texts)
    : platform_(platform), ids_(ids), texts_(texts) {
    if (platform.hid && platform.namedObjects && platform.clock && platform.shell) {
        controllers_ = std::make_unique<CVantrelControllers>(*platform.hid, *platform.namedObjects,
                                                             *platform.clock, *platform.shell);
    }
}

PanelModule::~PanelModule() {
    // The frame's last steps have stopped the watch; this only guards a run cut short.
    StopBoardWatch();
}

// Only the first context is kept; a later call leaves the pointer unchanged even if it passes
// another context.
void PanelModule::Attach(ModuleContext& context) {
    // Written once, before any library thread that reads it starts.
    if (!context_) {
        context_ = &context;
    }
}

// Log, LogError and LogAt differ only in level. All three dereference context_, so a step must
// have attached before any of them runs.
void PanelModule::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(log_level::kNotice, context_->identity.name, format, args);
    va_end(args);
}

void PanelModule::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(log_level::kError, context_->identity.name, format, args);
    va_end(args);
}

void PanelModule::LogAt(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(level, context_->identity.name, format, args);
    va_end(args);
}

// The shown text is logged before it is sent.
void PanelModule::ShowSimulatorText(const char* text, std::uint32_t textType, float seconds) {
    if (texts_.shownTextLog) {
        Log(texts_.shownTextLog, text);
    }
    // The length counts the terminating NUL, so a 5-character text is sent as 6 bytes.
    const auto bytes = static_cast<std::uint32_t>(std::strlen(text) + 1);
    platform_.simConnect->Text(context_->sim, textType, seconds, ids_.textShownEvent, bytes, text);
}

SimResult PanelModule::TransmitEvent(std::uint32_t eventId, std::uint32_t data,
                                     const std::function<void(SimResult)>& logFailure,
                                     TransmitFailure failure) {
    const SimResult result = platform_.simConnect->TransmitClientEvent(
        context_->sim, sim::kObjectIdUser, eventId, data, sim::kGroupPriorityHighest,
        sim::kEventFlagGroupIdIsPriority);
    // With kNegative, positive results count as success; with kNonZero, anything but 0 fails. For
    // example, a result of 1 is handed to logFailure only under kNonZero.
    const bool failed = failure == TransmitFailure::kNegative ? result < 0 : result != 0;
    if (failed && logFailure) {
        logFailure(result);
    }
    return result;
}

void PanelModule::WriteDisplayIfOn(CVantrelController* controller, int position, const char* text,
                                   int width, int justify, char pad) {
    // The check is for exactly 1, so the initial 0 or any other value blocks the write.
    if (avionicsOn_ == 1) {
        controller->WriteDisplay(position, text, width, justify, pad);
    }
}

void PanelModule::SetLedIfOn(CVantrelController* controller, int led, bool on) {
    if (avionicsOn_ == 1) {
        controller->SetLed(led, on);
    }
}

}  // namespace zrx
