// The frame steps of a panel module, its data definition and request, and the decoding of the
// simulator messages that every panel module handles.
#include <optional>

#include "platform/simconnect.h"
#include "runtime/panel_module.h"

namespace zrx {

// LIGHT PANEL comes first but is tagged 1, so OnData has to find each value by its datum id, not
// by its position. Both BOOL values arrive as 32-bit integers.
const DatumDefinition kPanelLightAndAvionicsData[2] = {
    {1, "LIGHT PANEL", "BOOL", sim::kDataTypeInt32},
    {0, "AVIONICS MASTER SWITCH", "BOOL", sim::kDataTypeInt32},
};

// Ids 2 to 5 follow the two panel datums, so a module that adds both arrays to its one definition
// gets distinct tags. Each frequency arrives as a 32-bit float in kHz.
const DatumDefinition kComFrequencyData[4] = {
    {2, "COM ACTIVE FREQUENCY:1", "Khz", sim::kDataTypeFloat32},
    {3, "COM STANDBY FREQUENCY:1", "Khz", sim::kDataTypeFloat32},
    {4, "COM ACTIVE FREQUENCY:2", "Khz", sim::kDataTypeFloat32},
    {5, "COM STANDBY FREQUENCY:2", "Khz", sim::kDataTypeFloat32},
};

// The steps that can run first attach the context before acting, so context_ is set whichever of
// them the frame calls first. The message, tear-down and stop-watch steps do not attach, so any
// context use in them depends on an earlier step.
ModuleSteps PanelModule::Steps() {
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

// Adds every datum, in array order, into the single definition ids_.dataDefinition. The result of
// each AddToDataDefinition call is not checked.
void PanelModule::AddData(const DatumDefinition* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        platform_.simConnect->AddToDataDefinition(context_->sim, ids_.dataDefinition,
                                                  data[i].variable, data[i].units, data[i].type,
                                                  0.0f, data[i].id);
    }
}

// The same request id and definition id are the ones OnSimConnectMessage and AddData use. A data
// message for any other request id is ignored there.
SimResult PanelModule::RequestPanelData() {
    return platform_.simConnect->RequestDataOnSimObject(
        context_->sim, ids_.dataRequest, ids_.dataDefinition, sim::kObjectIdUser,
        sim::kPeriodVisualFrame, sim::kDataRequestFlagChanged | sim::kDataRequestFlagTagged, 0, 0,
        0);
}

// Returns false only for kinds other than events, system states and object data. Those three
// return true whether they were decoded, ignored or logged as malformed.
bool PanelModule::OnSimConnectMessage(const ReceivedMessage& message) {
    // Every field is read through the decoders, which stay inside the bytes received.
    switch (message.id) {
        case sim::kRecvEvent:
            if (std::optional<SimEvent> event = DecodeSimEvent(message.data, message.size)) {
                OnEvent(event->eventId, event->data);
            } else {
                LogMalformed(message);
            }
            return true;
        case sim::kRecvSystemState:
            if (std::optional<SimSystemState> state =
                    DecodeSimSystemState(message.data, message.size)) {
                // Answers to any other system-state request are dropped without a log line.
                if (state->requestId == ids_.simStateRequest) {
                    OnSimState(static_cast<std::int32_t>(state->integer));
                }
            } else {
                LogMalformed(message);
            }
            return true;
        case sim::kRecvSimObjectData:
            if (std::optional<SimObjectData> data =
                    DecodeSimObjectData(message.data, message.size)) {
                // Data for another request is passed over silently; the break leads to the final
                // return true.
                if (data->requestId != ids_.dataRequest) {
                    break;
                }
                // Only the tagged form says which variable each value is.
                if ((data->flags & sim::kDataRequestFlagTagged) != 0) {
                    OnData(*data);
                } else {
                    LogMalformed(message);
                }
            } else {
                LogMalformed(message);
            }
            return true;
        default:
            // Any other kind is left to the caller.
            return false;
    }
    return true;
}

// Logs only the kind and the byte count at error level, never the message bytes.
void PanelModule::LogMalformed(const ReceivedMessage& message) {
    LogError("Malformed message ignored (kind %d, %d bytes received)\n",
             static_cast<int>(message.id), static_cast<int>(message.size));
}

}  // namespace zrx
