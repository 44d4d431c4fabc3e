#include "runtime/module_frame.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/shell.h"
#include "runtime/lost_connection.h"
#include "runtime/program_start.h"
#include "runtime/sim_messages.h"
#include "runtime/version_text.h"

namespace zrx {
namespace {

constexpr const char* kModuleFolderFormat = "\\Korbane Limited\\%s";
constexpr const char* kModuleFolderName = "FSX Modules";
constexpr unsigned kConnectRetryMs = 2000;
// The longest wait between polls while the simulator or the boards are busy: the wake event
// ends it early, and a message whose signal merged with an earlier one's waits no longer than
// the polling loop would.
constexpr std::chrono::milliseconds kPollInterval(10);
// After a quiet second nothing is left undelivered: the next message finds the event clear and
// sets it. The loop then wakes only for that, for queued work, or to notice a connection that
// died without a word, so an idle program costs the simulator a few wake-ups a second.
constexpr std::chrono::milliseconds kQuietWait(250);
constexpr std::uint64_t kQuietAfterMs = 1000;
// Messages dispatched in one go before queued work gets its turn, so a simulator that never
// stops sending cannot starve the key presses.
constexpr int kMaxDispatchesInARow = 64;
constexpr int kSettingsVersion = 3;

// Length in the UTF-16 units a Windows path buffer counts.
std::size_t PathChars(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

class Frame {
  public:
    Frame(const ModuleIdentity& identity, const ModuleSteps& steps, const Platform& platform)
        : identity_(identity),
          steps_(steps),
          platform_(platform),
          shell_(*platform.shell),
          log_(*platform.shell, *platform.clock),
          wake_(platform.simConnect ? platform.simConnect->CreateWakeEvent() : nullptr),
          work_(wake_.get()) {}

    int Run(const std::string& commandLine);

  private:
    void PreparePaths();
    void MoveLegacySettings(ModuleSettings& settings);
    void RunConnected(ModuleContext& context);
    void ProcessSimulatorData(ModuleContext& context);
    // CallDispatch until nothing is left; answers the last result and whether the limit
    // stopped it with messages still coming.
    SimResult DispatchWaiting(ModuleContext& context, bool* more, bool* delivered);
    static void Dispatch(const void* message, std::uint32_t size, void* self);
    void OnMessage(const void* message, std::uint32_t size);

    // A path the frame may use, or empty (with a note to the debugger output) when it is
    // too long to name the file without cutting it.
    std::string CheckedPath(const std::string& path, const char* what);

    const ModuleIdentity& identity_;
    const ModuleSteps& steps_;
    const Platform& platform_;
    Shell& shell_;
    LogWriter log_;
    std::unique_ptr<WakeEvent> wake_;  // null: the connection cannot signal, the loop polls
    WorkQueue work_;                   // signals wake_
    bool connectionSignals_ = false;   // the connection was given wake_ to signal
    int dispatched_ = 0;               // messages the running CallDispatch delivered
    std::string settingsPath_;
    std::string logPath_;
    ModuleContext* context_ = nullptr;
};

std::string Frame::CheckedPath(const std::string& path, const char* what) {
    if (PathChars(path) <= kMaxModulePathChars) {
        return path;
    }
    shell_.DebugOutput(std::string(identity_.name) + ": the " + what + " path is longer than " +
                       std::to_string(kMaxModulePathChars) + " characters, so the " + what +
                       " file is not used: " + path + "\n");
    return std::string();
}

void Frame::PreparePaths() {
    std::optional<std::string> appData = shell_.AppDataFolder();
    if (!appData) {
        shell_.DebugOutput(std::string(identity_.name) +
                           ": the application-data folder is unknown, so the settings and log "
                           "files are not used\n");
        return;
    }
    char folderPart[256];
    std::snprintf(folderPart, sizeof folderPart, kModuleFolderFormat, kModuleFolderName);
    std::string folder = *appData + folderPart;
    // A folder that cannot be created shows as settings writes that fail.
    shell_.CreateFolders(folder);
    settingsPath_ = CheckedPath(folder + identity_.settingsFileName, "settings");
    logPath_ = CheckedPath(folder + identity_.logFileName, "log");
}

void Frame::MoveLegacySettings(ModuleSettings& settings) {
    if (!settings.Usable() || settings.GetInt("Config", "Version", 0) == kSettingsVersion) {
        return;
    }
    std::optional<std::string> appData = shell_.GetEnv("APPDATA");
    if (!appData || appData->empty()) {
        return;
    }
    std::string legacy = CheckedPath(
        *appData + identity_.legacySettingsFolder + identity_.settingsFileName, "earlier settings");
    if (!legacy.empty()) {
        // Never replaces a settings file; a failed move leaves both files as they were.
        shell_.MoveFileNoReplace(legacy, settings.Path());
    }
}

int Frame::Run(const std::string& commandLine) {
    if (std::optional<int> result = HandleStartCommandLine(
            identity_.name, identity_.switchesExactCase, commandLine, platform_)) {
        return *result;
    }
    std::unique_ptr<NamedMutex> guard;
    if (!TakeSingleInstance(identity_.name, identity_.mutexName, platform_, &guard)) {
        return 1;
    }

    PreparePaths();
    log_.SetLogFileName(logPath_);
    ModuleSettings settings(*platform_.profile, settingsPath_);
    if (identity_.settingsVersion) {
        MoveLegacySettings(settings);
    }

    int debug = settings.GetInt("Misc", "Debug", -1);
    if (debug == -1) {
        settings.WriteString("Misc", "Debug", "0");
    } else if (debug == 1 && !logPath_.empty()) {
        log_.EnableLog(true);
    }

    ModuleContext context{identity_, platform_, log_,
                          settings,  work_,     FileVersionText(shell_.FileVersionResource())};
    context.Log("Version: %s", context.fileVersion.c_str());

    if (identity_.settingsVersion) {
        settings.WriteString("Config", "Version", std::to_string(kSettingsVersion));
    }
    int exitOnConnectError = settings.GetInt("Config", "ExitOnConnectError", -1);
    if (exitOnConnectError == -1) {
        settings.WriteString("Config", "ExitOnConnectError", "0");
        exitOnConnectError = 0;
    }

    context.Log("Opening SimConnect\n");
    SimResult result;
    void* wakeHandle = wake_ ? wake_->OpenHandle() : nullptr;
    connectionSignals_ = wakeHandle != nullptr;
    while ((result = platform_.simConnect->Open(&context.sim, identity_.name, nullptr, 0,
                                                wakeHandle, 0)) < 0 &&
           exitOnConnectError != 1) {
        platform_.clock->SleepMs(kConnectRetryMs);
    }
    if (result >= 0) {
        RunConnected(context);
    } else {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Unable to open a connection to Flight Simulator via the SimConnect "
                      "interface (0x%.08X).\n",
                      static_cast<unsigned>(result));
        shell_.ShowMessageBox(text, identity_.name, MessageBoxIcon::Error);
        context.Log("%s", text);
    }

    context.Log("Exiting process\n");
    guard.reset();
    return 0;
}

void Frame::RunConnected(ModuleContext& context) {
    if (identity_.buildsKeyMaps) {
        context.Log("Creating key maps\n");
        if (steps_.buildKeyMaps) {
            steps_.buildKeyMaps(context);
        }
    }
    context.Log("Setting up change monitor\n");
    if (steps_.startBoardWatch) {
        steps_.startBoardWatch(context);
    }
    context.Log("Starting to process simulator data\n");
    ProcessSimulatorData(context);
    context.Log("Cleaning up the controllers\n");
    if (steps_.releaseBoards) {
        steps_.releaseBoards(context);
    }
    context.Log("%s", identity_.closingChangeMonitorText);
    if (steps_.stopBoardWatch) {
        steps_.stopBoardWatch(context);
    }
    context.Log("Disconnecting from SimConnect\n");
    platform_.simConnect->Close(context.sim);
    context.sim = nullptr;
}

void Frame::ProcessSimulatorData(ModuleContext& context) {
    if (steps_.setUpSimulatorLink) {
        steps_.setUpSimulatorLink(context);
    }
    context.Log("%s", identity_.pollingStartText);
    auto onFailure = [&context](const char* what) {
        context.log.LogLine(log_level::kError, context.identity.name, "Queued work failed: %s\n",
                            what);
    };
    context_ = &context;
    bool lost = false;
    LostConnectionWatch watch;
    std::uint64_t busySince = platform_.clock->NowMs();
    while (!context.quitRequested) {
        bool more = false;
        bool delivered = false;
        SimResult result = DispatchWaiting(context, &more, &delivered);
        if (context.quitRequested) {
            break;
        }
        if (watch.Lost(result, platform_.clock->NowMs())) {
            context.Log("Connection to the simulator lost (0x%.08X): ending as on quit\n",
                        static_cast<unsigned>(result));
            lost = true;
            break;
        }
        std::uint64_t now = platform_.clock->NowMs();
        if (delivered) {
            busySince = now;
        }
        if (more) {
            work_.RunPending(onFailure);
        } else {
            // The poll's sleep, cut short by a message or by work from the library threads.
            // A connection that cannot signal is polled at the short interval throughout.
            bool quiet = connectionSignals_ && now - busySince >= kQuietAfterMs;
            if (work_.WaitAndRun(quiet ? kQuietWait : kPollInterval, onFailure) > 0) {
                busySince = platform_.clock->NowMs();
            }
        }
    }
    context_ = nullptr;
    if (!lost) {
        context.Log("Done processing events (quit signaled)\n");
    }
    if (steps_.tearDownSimulatorLink) {
        steps_.tearDownSimulatorLink(context);
    }
}

SimResult Frame::DispatchWaiting(ModuleContext& context, bool* more, bool* delivered) {
    // One signal may stand for several messages, and a call may deliver only one of them.
    for (int round = 0;; ++round) {
        dispatched_ = 0;
        SimResult result = platform_.simConnect->CallDispatch(context.sim, &Frame::Dispatch, this);
        if (dispatched_ > 0) {
            *delivered = true;
        }
        if (result < 0 || dispatched_ == 0 || context.quitRequested) {
            return result;
        }
        if (round + 1 == kMaxDispatchesInARow) {
            *more = true;
            return result;
        }
    }
}

void Frame::Dispatch(const void* message, std::uint32_t size, void* self) {
    Frame* frame = static_cast<Frame*>(self);
    ++frame->dispatched_;
    // Nothing may unwind into the simulator's client library.
    try {
        frame->OnMessage(message, size);
    } catch (const std::exception& e) {
        frame->log_.LogLine(log_level::kError, frame->identity_.name,
                            "Message handling failed: %s\n", e.what());
    } catch (...) {
        frame->log_.LogLine(log_level::kError, frame->identity_.name,
                            "Message handling failed: %s\n", "unknown exception");
    }
}

void Frame::OnMessage(const void* message, std::uint32_t size) {
    ModuleContext& context = *context_;
    const char* name = identity_.name;
    std::optional<SimHeader> header = DecodeSimHeader(message, size);
    // A message too damaged to carry a kind is reported as kind -1.
    const int kind = header ? static_cast<int>(header->id) : -1;
    if (header) {
        switch (header->id) {
            case sim::kRecvException:
                if (std::optional<SimException> e = DecodeSimException(message, size)) {
                    log_.LogLine(log_level::kError, name, "SIM Connect Exception received\n");
                    log_.LogLine(log_level::kError, name,
                                 "EXCEPTION=%d  SendID=%d  uOffset=%d  cbData=%d\n",
                                 static_cast<int>(e->exception), static_cast<int>(e->sendId),
                                 static_cast<int>(e->index), static_cast<int>(size));
                    return;
                }
                break;
            case sim::kRecvOpen:
                if (std::optional<SimOpen> open = DecodeSimOpen(message, size)) {
                    const SimVersion& s = open->simConnect;
                    const SimVersion& a = open->application;
                    context.Log("SimConnect Version: %d.%d.%d.%d\n", static_cast<int>(s.major),
                                static_cast<int>(s.minor), static_cast<int>(s.buildMajor),
                                static_cast<int>(s.buildMinor));
                    context.Log("Simulator Version: %d.%d.%d.%d\n", static_cast<int>(a.major),
                                static_cast<int>(a.minor), static_cast<int>(a.buildMajor),
                                static_cast<int>(a.buildMinor));
                    return;
                }
                break;
            case sim::kRecvQuit:
                context.Log("SimConenct requested a quit.");
                context.quitRequested = true;
                return;
            default:
                if (steps_.onSimConnectMessage &&
                    steps_.onSimConnectMessage(context,
                                               ReceivedMessage{header->id, message, size})) {
                    return;
                }
                break;
        }
    }
    context.Log("UNKNOWN DATA RECEIVED(%d): pData=%p cbData=%d\n", kind, message,
                static_cast<int>(size));
}

}  // namespace

void ModuleContext::Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log.LogLineV(log_level::kNotice, identity.name, format, args);
    va_end(args);
}

int RunModule(const ModuleIdentity& identity, const ModuleSteps& steps,
              const std::string& commandLine, const Platform& platform) {
    Frame frame(identity, steps, platform);
    return frame.Run(commandLine);
}

}  // namespace zrx
