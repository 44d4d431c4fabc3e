// The module's side of the simulator connection: menu, subscriptions, data definition and
// event mapping around the polling loop, and the dispatch of every message it receives.
#include <cstdio>

#include "multiradio/multiradio_module.h"

namespace zrx {

using namespace multiradio;

// The SimStart and SimStop subscriptions come back as id::kSimStart and id::kSimStop, which
// OnEvent handles.
void MultiRadioModule::SetUpSimulatorLink() {
    SimConnectPort& sc = *platform_.simConnect;
    const SimHandle h = context_->sim;

    Log("Adding menu items\n");
    sc.MenuAddItem(h, context_->identity.name, id::kMenuTop, 0);
    sc.MenuAddSubItem(h, id::kMenuTop, "Reload Radios", id::kMenuReload, 0);
    sc.MenuAddSubItem(h, id::kMenuTop, "About...", id::kMenuAbout, 0);

    Log("Subscribing to system events and states\n");
    sc.SubscribeToSystemEvent(h, id::kSimStart, "SimStart");
    sc.SubscribeToSystemEvent(h, id::kSimStop, "SimStop");
    sc.RequestSystemState(h, id::kSimStateRequest, "Sim");

    Log("Adding misc data\n");
    AddData(kPanelLightAndAvionicsData);
    Log("Adding COM data\n");
    AddData(kComFrequencyData);

    Log("Requesting data on sim object\n");
    // The result is only logged, and setup goes on even if the request failed.
    const SimResult requested = RequestPanelData();
    Log("Returned: %.08X\n", static_cast<unsigned>(requested));

    Log("Mapping client events\n");
    for (const SimEventName& event : kSimEvents) {
        // The results of the mapping calls are not checked.
        sc.MapClientEventToSimEvent(h, static_cast<std::uint32_t>(event.id), event.name);
    }
}

void MultiRadioModule::TearDownSimulatorLink() {
    // The system event subscriptions stay: the connection closes right after.
    SimConnectPort& sc = *platform_.simConnect;
    const SimHandle h = context_->sim;
    Log("Removing menu items\n");
    // Both sub items are deleted before the top item that holds them.
    sc.MenuDeleteSubItem(h, id::kMenuTop, id::kMenuReload);
    sc.MenuDeleteSubItem(h, id::kMenuTop, id::kMenuAbout);
    sc.MenuDeleteItem(h, id::kMenuTop);
}

// The event's data argument is ignored for every event.
void MultiRadioModule::OnEvent(std::uint32_t eventId, std::uint32_t /*data*/) {
    switch (eventId) {
        case id::kMenuAbout: {
            char text[512];
            // Text longer than the 512-byte buffer is cut off by snprintf rather than overflowing.
            std::snprintf(text, sizeof text, "%s v%s - %d connected radios.",
                          context_->identity.name, context_->fileVersion.c_str(),
                          static_cast<int>(radioTable_.size()));
            ShowSimulatorText(text, sim::kTextWhite, 8.0f);
            Log("About: %s", text);
            break;
        }
        case id::kMenuReload:
            Log("Refersh radios choosen");
            // LoadDevices closes any open panels first and then reopens them all. A reload
            // therefore also rereads each panel's stored channel.
            LoadDevices();
            break;
        case id::kSimStart:
            Log("Sim Start");
            // simRunning_ is set before LoadDevices so that its failure messages are shown in the
            // simulator. Panels are only loaded when none are open, so repeated starts do not
            // reload.
            simRunning_ = true;
            if (!ControllersOpen()) {
                LoadDevices();
            }
            break;
        case id::kSimStop:
            Log("Sim Stop");
            // Stopping leaves the panels open and lit. It only stops later load failures from
            // being shown.
            simRunning_ = false;
            break;
        case id::kTextShown:
            break;
        default:
            Log("Received unknown event: %d\n", static_cast<int>(eventId));
            break;
    }
}

void MultiRadioModule::OnSimState(std::int32_t integer) {
    Log("Sim state: %d", integer);
    // A state of 1 is treated like SimStart. Any other value only clears simRunning_.
    if (integer == 1) {
        simRunning_ = true;
        if (!ControllersOpen()) {
            LoadDevices();
        }
    } else {
        simRunning_ = false;
    }
}

void MultiRadioModule::OnData(const SimObjectData& data) {
    // Datums are handled in message order, so a message carrying avionics and then a frequency
    // turns displays on before updating them.
    for (const SimDatum& datum : data.data) {
        const std::uint32_t datumId = datum.id;
        if (datumId == 0) {
            // Only the low byte is kept, so 256 reads as 0 (off) and 257 as 1 (on). The same holds
            // for the panel light.
            SetAvionics(static_cast<std::uint8_t>(datum.AsUint32() & 0xFF));
        } else if (datumId == 1) {
            SetPanelLight(static_cast<std::uint8_t>(datum.AsUint32() & 0xFF));
        } else if (datumId >= 2 && datumId <= 5) {
            // COM1 (2, 3) and COM2 (4, 5): active at even ids, standby at odd ones.
            const Channel channel = datumId <= 3 ? kCom1Channel : kCom2Channel;
            const float kHz = datum.AsFloat32();
            if (datumId % 2 == 0) {
                // The frequency is stored even when no panel shows this channel, so SwitchChannel
                // and SetAvionics can draw it later.
                Frequencies(channel).active = kHz;
                UpdateFrequencyDisplays(channel, kActiveDisplay, kHz);
            } else {
                Frequencies(channel).standby = kHz;
                UpdateFrequencyDisplays(channel, kStandbyDisplay, kHz);
            }
        } else {
            Log("Unknown datum ID: %d\n", static_cast<int>(datumId));
        }
    }
}

}  // namespace zrx
