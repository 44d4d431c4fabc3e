// What tells the three panel module programs apart to the frame they share.
#pragma once

namespace zrx {

struct ModuleIdentity {
    // Client name, message-box caption, log source and menu text.
    const char* name;
    const char* mutexName;
    // File names inside the module folder, each with its leading backslash.
    const char* settingsFileName;
    const char* logFileName;
    // "/RegisterFSx" and "/UnregisterFSx" are compared with exact case, or ignoring it.
    bool switchesExactCase;
    // Only the radio module keeps a settings layout version and moves in its settings file
    // from the folder an older release used (APPDATA followed by this folder).
    bool settingsVersion;
    const char* legacySettingsFolder;
    bool buildsKeyMaps;
    // Lines whose wording differs between the modules.
    const char* pollingStartText;
    const char* closingChangeMonitorText;
};

extern const ModuleIdentity kRadioModule;
extern const ModuleIdentity kMultiRadioModule;
extern const ModuleIdentity kTransponderModule;

}  // namespace zrx
