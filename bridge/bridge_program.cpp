/*
 * Runs the bridge program. Run handles start-up command lines, takes the single-instance guard and
 * retries the simulator connection until it opens. SetUpAndRun then registers the menu items, the
 * system events and the four transponder client events, and polls dispatch until a quit or a lost
 * connection. Each message passes from Dispatch to OnSimConnectMessage and OnEvent, which load the
 * configuration on sim start and turn transponder events into function names. RunFunction fetches
 * those functions' fsuipc entries, opens the FSUIPC link on first need and performs pauses and
 * writes in document order, showing failures as simulator text.
 */
#include "bridge/bridge_program.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "bridge/bridge_config.h"
#include "bridge/fsuipc_link.h"
#include "platform/clock.h"
#include "platform/fsuipc.h"
#include "platform/shell.h"
#include "platform/simconnect.h"
#include "runtime/lost_connection.h"
#include "runtime/program_start.h"
#include "runtime/sim_messages.h"
#include "runtime/version_text.h"

namespace zrx {
namespace {

using NameTable = std::map<std::uint32_t, std::string>;

// A platform without an FSUIPC transport: the link never finds its peer.
class NoFsuipc : public FsuipcTransport {
  public:
    // With no peer found, the link's Open fails, so RunFunction shows the link's result text
    // instead of writing.
    FsuipcPeer FindPeer() override { return FsuipcPeer::None; }
    bool RegisterMessage() override { return false; }
    FsuipcAreaStatus CreateArea(const std::string&, std::unique_ptr<FsuipcArea>*) override {
        return FsuipcAreaStatus::AtomFailed;
    }
};

class Bridge {
  public:
    // noFsuipc_ is declared after config_ and before link_, so it is constructed before link_
    // receives a reference to it; moving that member below link_ would hand the link an
    // unconstructed object. It stands in when the platform has no FSUIPC transport.
    explicit Bridge(const Platform& platform)
        : platform_(platform),
          sim_(*platform.simConnect),
          config_(platform),
          link_(platform.fsuipc != nullptr ? *platform.fsuipc : noFsuipc_, *platform.clock,
                platform.shell->ProcessId()) {}

    int Run(const std::string& commandLine);

  private:
    void FillNameTables();
    void SetUpAndRun();
    static void Dispatch(const void* message, std::uint32_t size, void* self);
    void OnSimConnectMessage(const void* message, std::uint32_t size);
    void OnEvent(std::uint32_t eventId, std::uint32_t data);
    void RunFunction(const std::string& function);
    void ShowBridgeText(const std::string& text, float seconds);
    bool QuitRequested() const { return quitRequested_ || config_.QuitRequested(); }

    const Platform& platform_;
    SimConnectPort& sim_;
    BridgeConfiguration config_;
    NoFsuipc noFsuipc_;
    FsuipcLink link_;
    SimHandle handle_ = nullptr;
    bool quitRequested_ = false;
    NameTable modeNames_;
    NameTable positionNames_;
    NameTable statusNames_;
};

int Bridge::Run(const std::string& commandLine) {
    // A handled command line returns its result without touching the simulator.
    if (std::optional<int> result =
            HandleStartCommandLine(bridge::kName, false, commandLine, platform_)) {
        return *result;
    }
    std::unique_ptr<NamedMutex> guard;
    if (!TakeSingleInstance(bridge::kName, bridge::kMutexName, platform_, &guard)) {
        return 1;
    }
    FillNameTables();
    // The connection is retried every kConnectRetryMs with no limit until Open returns a
    // non-negative result.
    while (sim_.Open(&handle_, bridge::kName, nullptr, 0, nullptr, 0) < 0) {
        platform_.clock->SleepMs(bridge::kConnectRetryMs);
    }
    // The chooser menu goes through this connection; the handle is taken back from the
    // configuration once the connection is closed.
    config_.SetSimulator(handle_);
    SetUpAndRun();
    sim_.Close(handle_);
    handle_ = nullptr;
    config_.SetSimulator(nullptr);
    guard.reset();
    return 0;
}

void Bridge::FillNameTables() {
    // Event data selects the function name. OnEvent reads these tables with operator[], so a value
    // not listed adds and looks up the empty name.
    modeNames_ = {{1, "OFF"}, {2, "TA"}, {3, "TARA"}, {4, "ABV"}, {5, "BLW"}};
    positionNames_ = {{1, "LEFT"}, {2, "RIGHT"}};
    statusNames_ = {{1, "STBY"}, {2, "AUTO"}, {3, "ON"}};
}

void Bridge::SetUpAndRun() {
    sim_.MenuAddItem(handle_, bridge::kName, bridge::kMenuItemId, 0);
    sim_.MenuAddSubItem(handle_, bridge::kMenuItemId, "About...", bridge::kAboutId, 0);
    sim_.MenuAddSubItem(handle_, bridge::kMenuItemId, "Change configuraiton",
                        bridge::kChangeConfigId, 0);
    sim_.SubscribeToSystemEvent(handle_, bridge::kSimStartId, "SimStart");
    sim_.SubscribeToSystemEvent(handle_, bridge::kSimStopId, "SimStop");
    // The answer arrives as a system-state message; an integer of 1 loads the configuration, as
    // SimStart does.
    sim_.RequestSystemState(handle_, bridge::kSimStateRequest, "Sim");

    const std::pair<std::uint32_t, const char*> events[] = {
        {bridge::kModeEventId, "ZRX-XPNDR.Mode"},
        {bridge::kPositionEventId, "ZRX-XPNDR.Position"},
        {bridge::kStatusEventId, "ZRX-XPNDR.Status"},
        {bridge::kIdentEventId, "ZRX-XPNDR.Ident"},
    };
    for (const auto& event : events) {
        sim_.MapClientEventToSimEvent(handle_, event.first, event.second);
        // Every client event joins one notification group, which is given the highest priority
        // below.
        sim_.AddClientEventToNotificationGroup(handle_, bridge::kEventGroup, event.first, false);
    }
    sim_.SetNotificationGroupPriority(handle_, bridge::kEventGroup, sim::kGroupPriorityHighest);

    LostConnectionWatch watch;
    // The quit flags are checked again after dispatch, before sleeping, since a handler or a
    // failed configuration load may have set them during dispatch.
    while (!QuitRequested()) {
        SimResult result = sim_.CallDispatch(handle_, &Bridge::Dispatch, this);
        if (QuitRequested() || watch.Lost(result, platform_.clock->NowMs())) {
            break;
        }
        platform_.clock->SleepMs(bridge::kPollMs);
    }

    // Removed in reverse order of registration.
    sim_.UnsubscribeFromSystemEvent(handle_, bridge::kSimStopId);
    sim_.UnsubscribeFromSystemEvent(handle_, bridge::kSimStartId);
    sim_.MenuDeleteSubItem(handle_, bridge::kMenuItemId, bridge::kChangeConfigId);
    sim_.MenuDeleteSubItem(handle_, bridge::kMenuItemId, bridge::kAboutId);
    sim_.MenuDeleteItem(handle_, bridge::kMenuItemId);
}

// The static entry point gets the Bridge back from the pointer passed to CallDispatch.
void Bridge::Dispatch(const void* message, std::uint32_t size, void* self) {
    // Nothing may unwind into the simulator's client library; the bridge has no log, so a
    // failure goes to the debugger output.
    Bridge* bridge = static_cast<Bridge*>(self);
    try {
        bridge->OnSimConnectMessage(message, size);
    } catch (const std::exception& e) {
        bridge->platform_.shell->DebugOutput(std::string("SQUAWKRELAY: message handling failed: ") +
                                             e.what() + "\n");
    } catch (...) {
        bridge->platform_.shell->DebugOutput("SQUAWKRELAY: message handling failed\n");
    }
}

void Bridge::OnSimConnectMessage(const void* message, std::uint32_t size) {
    // A message that does not decode is ignored.
    std::optional<SimHeader> header = DecodeSimHeader(message, size);
    if (!header) {
        return;
    }
    switch (header->id) {
        case sim::kRecvQuit:
            quitRequested_ = true;
            break;
        case sim::kRecvEvent:
            if (std::optional<SimEvent> event = DecodeSimEvent(message, size)) {
                OnEvent(event->eventId, event->data);
            }
            break;
        case sim::kRecvSystemState:
            if (std::optional<SimSystemState> state = DecodeSimSystemState(message, size)) {
                // Only the answer to this program's own request counts.
                if (state->requestId == bridge::kSimStateRequest && state->integer == 1) {
                    config_.LoadConfiguration();
                }
            }
            break;
        default:
            break;
    }
}

void Bridge::OnEvent(std::uint32_t eventId, std::uint32_t data) {
    switch (eventId) {
        case bridge::kAboutId:
            ShowBridgeText(std::string("SQUAWKRELAY v") +
                               FileVersionText(platform_.shell->FileVersionResource()),
                           bridge::kAboutSeconds);
            break;
        case bridge::kSimStartId:
            config_.LoadConfiguration();
            break;
        case bridge::kModeEventId:
            RunFunction(modeNames_[data]);
            break;
        case bridge::kPositionEventId:
            RunFunction(positionNames_[data]);
            break;
        case bridge::kStatusEventId:
            RunFunction(statusNames_[data]);
            break;
        case bridge::kIdentEventId:
            // Data 1 is a press; any other value is a release.
            RunFunction(data == 1 ? "IDENTPRESSED" : "IDENTRELEASED");
            break;
        case bridge::kMenuEventId:
            // Menu answers are passed on unfiltered; OnConfigurationChosen drops those that are
            // not lines.
            config_.OnConfigurationChosen(data);
            break;
        case bridge::kChangeConfigId:
            config_.ShowConfigurationMenu();
            break;
        default:
            break;  // SimStop, the menu item itself, printed texts
    }
}

void Bridge::RunFunction(const std::string& function) {
    std::optional<std::vector<XmlNode>> entries = config_.FindFunctionEntries(function);
    // Without a chosen module or entries the link is not even opened.
    if (!entries || entries->empty()) {
        return;
    }
    // The link opens on first use; if that fails, every entry of this function is skipped.
    if (!link_.IsOpen() && !link_.Open()) {
        ShowBridgeText(link_.ResultText(), bridge::kFsuipcErrorSeconds);
        return;
    }
    // Pauses sleep on this thread, so no messages are dispatched while a function runs.
    for (const XmlNode& element : *entries) {
        FsuipcEntry entry = MakeFsuipcEntry(element);
        switch (entry.Kind()) {
            case FsuipcEntryKind::Nothing:
                break;
            case FsuipcEntryKind::Pause:
                if (entry.PauseMs() > 0) {
                    platform_.clock->SleepMs(entry.PauseMs());
                }
                break;
            case FsuipcEntryKind::Write: {
                std::vector<std::uint8_t> bytes = entry.WriteBytes();
                int result = link_.Write(entry.offset, static_cast<std::uint32_t>(bytes.size()),
                                         bytes.data());
                // Process runs only once the write was accepted; each failed entry shows its own
                // error text and the remaining entries still run.
                if (result == fsuipc::kOk) {
                    result = link_.Process();
                }
                if (result != fsuipc::kOk) {
                    ShowBridgeText(
                        std::string("Error communicating with FSUIPC: ") + link_.ResultText(),
                        bridge::kFsuipcErrorSeconds);
                }
                break;
            }
        }
    }
}

void Bridge::ShowBridgeText(const std::string& text, float seconds) {
    // The size counts the terminating NUL.
    sim_.Text(handle_, sim::kTextWhite, seconds, bridge::kTextEventId,
              static_cast<std::uint32_t>(text.size() + 1), text.c_str());
}

}  // namespace

int SquawkRelayMain(const std::string& commandLine, const Platform& platform) {
    // One program state per run: tests run the program many times in one process.
    Bridge bridge(platform);
    return bridge.Run(commandLine);
}

}  // namespace zrx
