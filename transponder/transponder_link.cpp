// The module's side of the simulator connection: menu, subscriptions, data definition and
// event mapping around the polling loop, and the dispatch of every message it receives.
#include <cmath>
#include <cstdio>
#include <optional>

#include "transponder/transponder_module.h"

namespace zrx {

namespace {

struct DatumDefinition {
    std::uint32_t id;
    const char* variable;
    const char* units;
    std::uint32_t type;
};

namespace datum {
constexpr std::uint32_t kAvionics = 0;
constexpr std::uint32_t kPanelLight = 1;
constexpr std::uint32_t kCode = 2;
constexpr std::uint32_t kAvailable = 3;
}  // namespace datum

constexpr DatumDefinition kMiscData[] = {
    {datum::kPanelLight, "LIGHT PANEL", "BOOL", sim::kDataTypeInt32},
    {datum::kAvionics, "AVIONICS MASTER SWITCH", "BOOL", sim::kDataTypeInt32},
};
constexpr DatumDefinition kXpndrData[] = {
    {datum::kAvailable, "TRANSPONDER AVAILABLE", "BOOL", sim::kDataTypeInt32},
    {datum::kCode, "TRANSPONDER CODE:1", "BCO16", sim::kDataTypeFloat32},
};

std::uint8_t LowByte(const SimDatum& value) {
    return static_cast<std::uint8_t>(value.AsUint32() & 0xFF);
}

}  // namespace

void TransponderModule::SetUpSimulatorLink() {
    SimConnectPort& sc = *platform_.simConnect;
    const SimHandle h = context_->sim;

    Log("Adding menu items\n");
    sc.MenuAddItem(h, context_->identity.name, xpndr_id::kMenuTop, 0);
    sc.MenuAddSubItem(h, xpndr_id::kMenuTop, "About...", xpndr_id::kMenuAbout, 0);

    Log("Subscribing to system events and states\n");
    sc.SubscribeToSystemEvent(h, xpndr_id::kSimStart, "SimStart");
    sc.SubscribeToSystemEvent(h, xpndr_id::kSimStop, "SimStop");
    sc.RequestSystemState(h, xpndr_id::kSimStateRequest, "Sim");

    auto add = [&](const DatumDefinition& definition) {
        sc.AddToDataDefinition(h, xpndr_id::kDataDefinition, definition.variable, definition.units,
                               definition.type, 0.0f, definition.id);
    };
    Log("Adding misc data\n");
    for (const DatumDefinition& definition : kMiscData) {
        add(definition);
    }
    Log("Adding XPNDR data\n");
    for (const DatumDefinition& definition : kXpndrData) {
        add(definition);
    }
    sc.RequestDataOnSimObject(h, xpndr_id::kDataRequest, xpndr_id::kDataDefinition,
                              sim::kObjectIdUser, sim::kPeriodVisualFrame,
                              sim::kDataRequestFlagChanged | sim::kDataRequestFlagTagged, 0, 0, 0);

    Log("Adding client events for mode, position, status and ident\n");
    for (const XpndrEventName& event : kXpndrEventNames) {
        sc.MapClientEventToSimEvent(h, event.id, event.name);
    }
}

void TransponderModule::TearDownSimulatorLink() {
    SimConnectPort& sc = *platform_.simConnect;
    const SimHandle h = context_->sim;
    sc.UnsubscribeFromSystemEvent(h, xpndr_id::kSimStop);
    sc.UnsubscribeFromSystemEvent(h, xpndr_id::kSimStart);
    sc.MenuDeleteSubItem(h, xpndr_id::kMenuTop, xpndr_id::kMenuAbout);
    sc.MenuDeleteItem(h, xpndr_id::kMenuTop);
}

bool TransponderModule::OnSimConnectMessage(const ReceivedMessage& message) {
    // Every field is read through the decoders, which stay inside the bytes received.
    switch (message.id) {
        case sim::kRecvEvent:
            if (std::optional<SimEvent> event = DecodeSimEvent(message.data, message.size)) {
                OnEvent(event->eventId);
            } else {
                LogMalformed(message);
            }
            return true;
        case sim::kRecvSystemState:
            if (std::optional<SimSystemState> state =
                    DecodeSimSystemState(message.data, message.size)) {
                if (state->requestId == xpndr_id::kSimStateRequest) {
                    OnSimState(static_cast<std::int32_t>(state->integer));
                }
            } else {
                LogMalformed(message);
            }
            return true;
        case sim::kRecvSimObjectData:
            if (std::optional<SimObjectData> data =
                    DecodeSimObjectData(message.data, message.size)) {
                if (data->requestId != xpndr_id::kDataRequest) {
                    return true;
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
            return false;
    }
}

void TransponderModule::LogMalformed(const ReceivedMessage& message) {
    context_->log.LogLine(log_level::kError, context_->identity.name,
                          "Malformed message ignored (kind %d, %d bytes received)\n",
                          static_cast<int>(message.id), static_cast<int>(message.size));
}

void TransponderModule::OnEvent(std::uint32_t eventId) {
    switch (eventId) {
        case xpndr_id::kMenuAbout: {
            char text[512];
            std::snprintf(text, sizeof text, "%s v%s", context_->identity.name,
                          context_->fileVersion.c_str());
            ShowSimulatorText(text, sim::kTextWhite, 8.0f);
            break;
        }
        case xpndr_id::kSimStart:
            Log("Simulation started...");
            simRunning_ = true;
            if (!controllers_ || !controllers_->IsOpen()) {
                LoadDevices();
            }
            break;
        case xpndr_id::kSimStop:
            Log("Simulation stopped...");
            simRunning_ = false;
            break;
        case xpndr_id::kTextShown:
            break;
        default:
            Log("Received unknown event: %d\n", static_cast<int>(eventId));
            break;
    }
}

void TransponderModule::OnSimState(std::int32_t integer) {
    Log("Simulation state changed: %d...", integer);
    if (integer == 1) {
        simRunning_ = true;
        if (!controllers_ || !controllers_->IsOpen()) {
            Log("Need to open controllers...");
            LoadDevices();
        }
    } else {
        simRunning_ = false;
    }
}

void TransponderModule::OnData(const SimObjectData& data) {
    for (const SimDatum& value : data.data) {
        switch (value.id) {
            case datum::kAvionics:
                Log("Avionics master switch is set to %d\n", value.AsInt32());
                SetAvionics(LowByte(value));
                break;
            case datum::kPanelLight:
                Log("Light panel set to %d\n", LowByte(value));
                SetPanelLight(LowByte(value));
                break;
            case datum::kCode: {
                const float number = value.AsFloat32();
                // A value no integer can hold is no code.
                if (!std::isfinite(number) || number < -2147483648.0f || number >= 2147483648.0f) {
                    LogError("Transponder code out of range ignored\n");
                    break;
                }
                const auto code = static_cast<std::uint32_t>(static_cast<std::int32_t>(number));
                Log("XPNDR is now: %.04X\n", code);
                entry_.Reported(code);
                Log("EnterData is %s\n", entry_.enterData.c_str());
                SetDisplay();
                break;
            }
            case datum::kAvailable:
                Log("Transponder available %d\n", value.AsInt32());
                break;
            default:
                Log("Unknown datum ID: %d\n", static_cast<int>(value.id));
                break;
        }
    }
}

}  // namespace zrx
