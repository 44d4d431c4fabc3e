// The module's side of the simulator connection: menu, subscriptions, data definition and
// event mapping around the polling loop, and the dispatch of every message it receives.
#include <cstdio>

#include "radio/radio_module.h"

namespace zrx {

namespace {

// OnData reads ids 6 to 9 through (id - 2) / 2 and the parity of id. For example, 7 gives type 2
// (kNav1) and is odd, so it is the standby.
constexpr DatumDefinition kNavData[] = {
    {6, "NAV ACTIVE FREQUENCY:1", "Khz", sim::kDataTypeFloat32},
    {7, "NAV STANDBY FREQUENCY:1", "Khz", sim::kDataTypeFloat32},
    {8, "NAV ACTIVE FREQUENCY:2", "Khz", sim::kDataTypeFloat32},
    {9, "NAV STANDBY FREQUENCY:2", "Khz", sim::kDataTypeFloat32},
};
// Ids 10 and 12 are the ADF active frequencies and are shown. Ids 11 and 13 are standby reports,
// which OnData answers from the module's stored value instead.
constexpr DatumDefinition kAdfData[] = {
    {10, "ADF ACTIVE FREQUENCY:1", "Khz", sim::kDataTypeFloat32},
    {11, "ADF STANDBY FREQUENCY:1", "Khz", sim::kDataTypeFloat32},
    {12, "ADF ACTIVE FREQUENCY:2", "Khz", sim::kDataTypeFloat32},
    {13, "ADF STANDBY FREQUENCY:2", "Khz", sim::kDataTypeFloat32},
};

}  // namespace

// Builds the link in order: menu, system events and the "Sim" state request, then the data
// definitions, then the data request that uses them, then the event name mapping.
void RadioModule::SetUpSimulatorLink() {
    SimConnectPort& sc = *platform_.simConnect;
    const SimHandle h = context_->sim;

    Log("Adding menu items\n");
    sc.MenuAddItem(h, context_->identity.name, radio_id::kMenuTop, 0);
    sc.MenuAddSubItem(h, radio_id::kMenuTop, "Reload Radios", radio_id::kMenuReload, 0);
    sc.MenuAddSubItem(h, radio_id::kMenuTop, "Reset Radio Config", radio_id::kMenuReset, 0);
    sc.MenuAddSubItem(h, radio_id::kMenuTop, "About...", radio_id::kMenuAbout, 0);

    Log("Subscribing to system events and states\n");
    sc.SubscribeToSystemEvent(h, radio_id::kSimStart, "SimStart");
    sc.SubscribeToSystemEvent(h, radio_id::kSimStop, "SimStop");
    // The answer arrives at OnSimState.
    sc.RequestSystemState(h, radio_id::kSimStateRequest, "Sim");

    Log("Adding misc data\n");
    AddData(kPanelLightAndAvionicsData);
    Log("Adding COM data\n");
    AddData(kComFrequencyData);
    Log("Adding NAV data\n");
    AddData(kNavData);
    Log("Adding ADF data\n");
    AddData(kAdfData);

    Log("Requesting data on sim object\n");
    const SimResult requested = RequestPanelData();
    // The result is only logged; setup carries on either way.
    Log("Returned: %.08X\n", static_cast<unsigned>(requested));

    Log("Mapping client events\n");
    // Maps the 26 ids 10..35 inclusive, each to the name at id - 10. For example, id 14 uses
    // kRadioSimEventNames[4].
    for (std::uint32_t id = radio_id::kFirstSimEvent; id <= radio_id::kLastSimEvent; ++id) {
        sc.MapClientEventToSimEvent(h, id, kRadioSimEventNames[id - radio_id::kFirstSimEvent]);
    }
}

// Closes the panels first, then undoes the subscriptions. Sub-items are deleted before the top
// item they hang from.
void RadioModule::TearDownSimulatorLink() {
    SimConnectPort& sc = *platform_.simConnect;
    const SimHandle h = context_->sim;
    Log("Cleaning up the controllers (due to quit)\n");
    CloseRadios();
    sc.UnsubscribeFromSystemEvent(h, radio_id::kSimStop);
    sc.UnsubscribeFromSystemEvent(h, radio_id::kSimStart);
    Log("Removing menu items\n");
    sc.MenuDeleteSubItem(h, radio_id::kMenuTop, radio_id::kMenuReload);
    sc.MenuDeleteSubItem(h, radio_id::kMenuTop, radio_id::kMenuReset);
    sc.MenuDeleteSubItem(h, radio_id::kMenuTop, radio_id::kMenuAbout);
    sc.MenuDeleteItem(h, radio_id::kMenuTop);
}

void RadioModule::OnEvent(std::uint32_t eventId, std::uint32_t data) {
    switch (eventId) {
        case radio_id::kMenuAbout: {
            Log("About requested...");
            int configured = 0;
            // radioTable_.size() counts every connected panel; this loop counts only those given a
            // type.
            for (const auto& [serial, entry] : radioTable_) {
                configured += entry.type != radio_type::kNotConfigured ? 1 : 0;
            }
            char text[512];
            // snprintf cuts the text to fit the 512-byte buffer.
            std::snprintf(text, sizeof text, "%s v%s - %d connected radios, %d configured",
                          context_->identity.name, context_->fileVersion.c_str(),
                          static_cast<int>(radioTable_.size()), configured);
            ShowSimulatorText(text, sim::kTextWhite, 8.0f);
            break;
        }
        case radio_id::kMenuReset:
            Log("Manual reset requested...");
            ShowResetMenu();
            break;
        case radio_id::kMenuReload:
            Log("Manual refresh requested...");
            LoadDevices();
            break;
        case radio_id::kSimStart:
            Log("Simulation started...");
            simRunning_ = true;
            // SimStart opens panels only when none are open, whereas the Reload menu item always
            // reloads.
            if (!controllers_ || !controllers_->IsOpen()) {
                LoadDevices();
            }
            break;
        case radio_id::kSimStop:
            Log("Simulation stopped...");
            simRunning_ = false;
            break;
        // Text-shown notifications need no action.
        case radio_id::kTextShown:
            break;
        case radio_id::kConfigMenu:
            OnConfigMenuAnswer(data);
            break;
        case radio_id::kResetMenu:
            Log("Resetting...");
            OnResetMenuAnswer(data);
            break;
        default:
            Log("Received unknown event: %d\n", static_cast<int>(eventId));
            break;
    }
}

// Only a value of 1 means running; every other value marks the simulation as stopped.
void RadioModule::OnSimState(std::int32_t integer) {
    Log("Simulation state changed: %d", integer);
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

void RadioModule::OnData(const SimObjectData& data) {
    for (const SimDatum& datum : data.data) {
        const std::uint32_t id = datum.id;
        if (id == 0) {
            // Only the low byte is kept. For example, 0x0101 gives 1.
            SetAvionics(static_cast<std::uint8_t>(datum.AsUint32() & 0xFF));
        } else if (id == 1) {
            SetPanelLight(static_cast<std::uint8_t>(datum.AsUint32() & 0xFF));
        } else if (id >= 2 && id <= 9) {
            // COM1, COM2, NAV1, NAV2: active at even ids, standby at odd ones.
            const RadioType type = static_cast<RadioType>((id - 2) / 2);
            const float kHz = datum.AsFloat32();
            if (id % 2 == 0) {
                // The active frequency goes to display position 1 and the standby to position 6.
                Frequencies(type).active = kHz;
                UpdateFrequencyDisplays(type, 1, kHz);
            } else {
                Frequencies(type).standby = kHz;
                UpdateFrequencyDisplays(type, 6, kHz);
            }
        } else if (id == 10 || id == 12) {
            const RadioType type = id == 10 ? radio_type::kAdf1 : radio_type::kAdf2;
            const float kHz = datum.AsFloat32();
            Frequencies(type).active = kHz;
            UpdateFrequencyDisplays(type, 1, kHz);
        } else if (id == 11 || id == 13) {
            // The module keeps its own ADF standby; the simulator's is never shown.
            const RadioType type = id == 11 ? radio_type::kAdf1 : radio_type::kAdf2;
            FrequencySet& set = Frequencies(type);
            // The reported value is not read. temp is cleared, and the standby comes from
            // ReadLastStandby, which falls back to the current active frequency.
            set.temp = 0.0f;
            set.standby = ReadLastStandby(type, set.active);
        } else {
            // Ids above 13 land here and are logged; later datums in the same message are still
            // processed.
            Log("Unknown datum ID: %d\n", static_cast<int>(id));
        }
    }
}

}  // namespace zrx
