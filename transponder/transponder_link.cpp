// The module's side of the simulator connection: menu, subscriptions, data definition and
// event mapping around the polling loop, and the dispatch of every message it receives.
#include <cmath>
#include <cstdio>

#include "transponder/transponder_module.h"

namespace zrx {

namespace {

namespace datum {
// Ids of the values in the requested data, matched against SimDatum::id in OnData.
constexpr std::uint32_t kAvionics = 0;
constexpr std::uint32_t kPanelLight = 1;
constexpr std::uint32_t kCode = 2;
constexpr std::uint32_t kAvailable = 3;
}  // namespace datum

// The code comes as BCO16 in a float: code 7700 arrives as 0x7700, that is 30464.0.
constexpr DatumDefinition kXpndrData[] = {
    {datum::kAvailable, "TRANSPONDER AVAILABLE", "BOOL", sim::kDataTypeInt32},
    {datum::kCode, "TRANSPONDER CODE:1", "BCO16", sim::kDataTypeFloat32},
};

// Only the low eight bits count, so 257 reads as 1.
std::uint8_t LowByte(const SimDatum& value) {
    return static_cast<std::uint8_t>(value.AsUint32() & 0xFF);
}

}  // namespace

// The Sim state request is answered through OnSimState, which opens the boards if the simulation
// already runs. The data is defined before it is requested, and the events are mapped so that
// later transmissions can name them.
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

    Log("Adding misc data\n");
    AddData(kPanelLightAndAvionicsData);
    Log("Adding XPNDR data\n");
    AddData(kXpndrData);
    RequestPanelData();

    Log("Adding client events for mode, position, status and ident\n");
    MapClientEvents(kXpndrEventNames);
}

// Undoes the subscriptions and the menu, removing the sub-item before its parent item.
void TransponderModule::TearDownSimulatorLink() {
    SimConnectPort& sc = *platform_.simConnect;
    const SimHandle h = context_->sim;
    sc.UnsubscribeFromSystemEvent(h, xpndr_id::kSimStop);
    sc.UnsubscribeFromSystemEvent(h, xpndr_id::kSimStart);
    sc.MenuDeleteSubItem(h, xpndr_id::kMenuTop, xpndr_id::kMenuAbout);
    sc.MenuDeleteItem(h, xpndr_id::kMenuTop);
}

void TransponderModule::OnEvent(std::uint32_t eventId, std::uint32_t /*data*/) {
    switch (eventId) {
        case xpndr_id::kMenuAbout: {
            char text[512];
            std::snprintf(text, sizeof text, "%s v%s", context_->identity.name,
                          context_->fileVersion.c_str());
            ShowSimulatorText(text, sim::kTextWhite, 8.0f);
            break;
        }
        // Boards are opened only when they are not already open; stopping leaves them taken.
        case xpndr_id::kSimStart:
            Log("Simulation started...");
            simRunning_ = true;
            if (!ControllersOpen()) {
                LoadDevices();
            }
            break;
        case xpndr_id::kSimStop:
            Log("Simulation stopped...");
            simRunning_ = false;
            break;
        // Needs no handling here.
        case xpndr_id::kTextShown:
            break;
        default:
            Log("Received unknown event: %d\n", static_cast<int>(eventId));
            break;
    }
}

// State 1 means running; any other value counts as stopped.
void TransponderModule::OnSimState(std::int32_t integer) {
    Log("Simulation state changed: %d...", integer);
    if (integer == 1) {
        simRunning_ = true;
        if (!ControllersOpen()) {
            Log("Need to open controllers...");
            LoadDevices();
        }
    } else {
        simRunning_ = false;
    }
}

// Each datum in the message is handled in arrival order. A code datum rewrites the entry text and
// the display.
void TransponderModule::OnData(const SimObjectData& data) {
    for (const SimDatum& value : data.data) {
        switch (value.id) {
            // SetAvionics gets only the low byte, although the log shows the full value.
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
                    LogAt(log_level::kHeader, "Transponder code out of range ignored\n");
                    break;
                }
                // The range test keeps this conversion defined. 30464.0 gives 0x7700 and the text
                // "7700", while a negative value wraps and prints as eight hex digits.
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
