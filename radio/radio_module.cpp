#include "radio/radio_module.h"

#include <cstdarg>
#include <cstring>

#include "platform/simconnect.h"

namespace zrx {

RadioModule::RadioModule(const Platform& platform) : platform_(platform) {
    if (platform.hid && platform.namedObjects && platform.clock && platform.shell) {
        controllers_ = std::make_unique<CVantrelControllers>(*platform.hid, *platform.namedObjects,
                                                             *platform.clock, *platform.shell);
    }
}

RadioModule::~RadioModule() {
    // The frame's last steps have released everything; this only guards a run cut short.
    StopIdentify();
    if (detector_) {
        detector_->Stop();
    }
}

ModuleSteps RadioModule::Steps() {
    ModuleSteps steps;
    steps.buildKeyMaps = [this](ModuleContext& context) {
        Attach(context);
        BuildKeyMaps();
    };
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

void RadioModule::Attach(ModuleContext& context) {
    // Written once, before any library thread that reads it starts.
    if (!context_) {
        context_ = &context;
    }
}

void RadioModule::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(log_level::kNotice, context_->identity.name, format, args);
    va_end(args);
}

void RadioModule::LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    context_->log.LogLineV(log_level::kError, context_->identity.name, format, args);
    va_end(args);
}

void RadioModule::ShowSimulatorText(const char* text, std::uint32_t textType, float seconds) {
    const auto bytes = static_cast<std::uint32_t>(std::strlen(text) + 1);
    platform_.simConnect->Text(context_->sim, textType, seconds, radio_id::kTextShown, bytes, text);
}

}  // namespace zrx
