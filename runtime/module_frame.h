// The frame the three panel module programs share: command line, single-instance guard,
// settings and log files, the simulator connection with its retry, the order of the
// module's own steps, and the polling loop that hands simulator messages to the module and
// runs the work that library threads queue for the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/simconnect.h"
#include "runtime/log_writer.h"
#include "runtime/module_identity.h"
#include "runtime/module_settings.h"
#include "runtime/work_queue.h"

namespace zrx {

// The longest settings or log path, in characters, that the frame uses.
constexpr std::size_t kMaxModulePathChars = 519;

// What the module's steps reach while the frame runs. Everything here belongs to the main
// thread except `work` (any thread may post) and `log` (any thread may write).
struct ModuleContext {
    const ModuleIdentity& identity;
    const Platform& platform;
    LogWriter& log;
    ModuleSettings& settings;
    WorkQueue& work;
    std::string fileVersion;  // the version text of the About messages and the log
    SimHandle sim = nullptr;  // the open connection while the steps run
    bool quitRequested = false;

    // A level-0 line with the module's name as its source.
    void Log(const char* format, ...) ZRX_PRINTF_FORMAT(2, 3);
};

// One message as SimConnect delivered it: its kind (the header's id) and its bytes.
struct ReceivedMessage {
    std::uint32_t id;
    const void* data;
    std::uint32_t size;
};

// The module's own steps, called by the frame in this order. An empty step does nothing.
struct ModuleSteps {
    std::function<void(ModuleContext&)> buildKeyMaps;     // when the identity says it has one
    std::function<void(ModuleContext&)> startBoardWatch;  // start the board change detector
    // ProcessSimulatorData: menu, subscriptions, data definition and event mapping before
    // the polling loop, and their removal after it.
    std::function<void(ModuleContext&)> setUpSimulatorLink;
    // Messages other than exception, open and quit, which the frame handles. Answers false
    // for a kind the module does not handle; the frame logs it as unknown.
    std::function<bool(ModuleContext&, const ReceivedMessage&)> onSimConnectMessage;
    std::function<void(ModuleContext&)> tearDownSimulatorLink;
    std::function<void(ModuleContext&)> releaseBoards;   // release every board, close the set
    std::function<void(ModuleContext&)> stopBoardWatch;  // stop the change detector
};

// Runs one module program from its command line (the text after the program's name) to its
// exit code: -1 for a command line not accepted, 1 when the module already runs, the
// registration result for "/RegisterFSx" and "/UnregisterFSx", otherwise 0.
int RunModule(const ModuleIdentity& identity, const ModuleSteps& steps,
              const std::string& commandLine, const Platform& platform);

}  // namespace zrx
