#include "transponder/transponder_module.h"

#include <cstdarg>
#include <cstring>

#include "platform/simconnect.h"

namespace zrx {

TransponderModule::TransponderModule(const Platform& platform) : platform_(platform) {
    if (platform.hid && platform.namedObjects && platform.clock && platform.shell) {
        controllers_ = std::make_unique<CVantrelControllers>(*platform.hid, *platform.namedObjects,
                                                             *platform.clock, *platform.shell);
    }
}

TransponderModule::~TransponderModule() {
    // The frame's last steps have stopped the detector; this only guards a run cut short.
    if (detector_) {
        detector_->Stop();
    }
}

ModuleSteps TransponderModule::Steps() {
    ModuleSteps steps;
    steps.startBoardWatch = [this](ModuleContext& context) {
        Attach(context);
        StartBoardWatch();
    };
    steps.setUpSimulatorLink = [this](ModuleContext& context) {
        Attach(context);
        SetUpSimulatorLink();
    };
    steps.onSimConnectMessage = [this](ModuleContext&, const ReceivedMessage& message) {
        return OnSimConnectMessage(message);
    };
    steps.tearDownSimulatorLink = [this](ModuleContext&) { TearDownSimulatorLink(); };
    steps.releaseBoards = [this](ModuleContext& context) {
        Attach(context);
        ReleaseBoards();
    };
    steps.stopBoardWatch = [this](ModuleContext&) { StopBoardWatch(); };
    return steps;
}

void TransponderModule::Attach(ModuleContext& context) {
    // Written once, before any library thread that reads it starts.
    if (!context_) {
        context_ = &context;
    }
}

void TransponderModule::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(log_level::kNotice, context_->identity.name, format, args);
    va_end(args);
}

void TransponderModule::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(log_level::kHeader, context_->identity.name, format, args);
    va_end(args);
}

void TransponderModule::ShowSimulatorText(const char* text, std::uint32_t textType, float seconds) {
    Log("Sending simualtor message >%s<\n", text);
    const auto bytes = static_cast<std::uint32_t>(std::strlen(text) + 1);
    platform_.simConnect->Text(context_->sim, textType, seconds, xpndr_id::kTextShown, bytes, text);
}

bool TransponderModule::TransmitEvent(std::uint32_t eventId, std::uint32_t data) {
    return platform_.simConnect->TransmitClientEvent(context_->sim, sim::kObjectIdUser, eventId,
                                                     data, xpndr_id::kEventGroup,
                                                     sim::kEventFlagGroupIdIsPriority) >= 0;
}

void TransponderModule::TransmitCustomEvent(std::uint32_t eventId, std::uint32_t data) {
    if (TransmitEvent(eventId, data)) {
        return;
    }
    for (const XpndrEventName& event : kXpndrEventNames) {
        if (event.id == eventId) {
            LogError("Error sending SimConnect user object %s", event.name);
        }
    }
}

}  // namespace zrx
