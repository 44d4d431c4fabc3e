/*
 * Decides whether each supported simulator kind is installed by looking for registry string
 * values, and tells where each kind keeps its launch list. Each kind has a table of probes (root,
 * key, value name, registry view), which AnyProbe runs in order until RegistryStringValueExists
 * accepts one. The later Prepar3D kinds fall back to the check of the kind before them, so a
 * Prepar3D v4 check can succeed on v3, v2 or first Prepar3D values. LocationOf only looks up fixed
 * texts and reads no registry.
 */
#include "registration/simulator_discovery.h"

namespace zrx {
namespace {

// One registry value whose presence marks a kind as installed; use64BitView asks for the 64-bit
// registry view.
struct Probe {
    RegistryRoot root;
    const char* keyPath;
    const char* valueName;
    bool use64BitView;
};

constexpr RegistryRoot kUser = RegistryRoot::CurrentUser;
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;

constexpr char kFsxKey[] = "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";
constexpr char kEspKey[] = "SOFTWARE\\Microsoft\\Microsoft ESP\\1.0";
constexpr char kPrepar3dKey[] = "SOFTWARE\\LockheedMartin\\Prepar3D";
constexpr char kPrepar3dV2Key[] = "SOFTWARE\\Lockheed Martin\\Prepar3D v2";
constexpr char kPrepar3dV3Key[] = "SOFTWARE\\Lockheed Martin\\Prepar3D v3";
constexpr char kPrepar3dV4Key[] = "SOFTWARE\\Lockheed Martin\\Prepar3D v4";

constexpr Probe kFsxProbes[] = {
    {kUser, kFsxKey, "AppPath", false},
    {kMachine, kFsxKey, "SetupPath", false},
};
constexpr Probe kEspProbes[] = {
    {kUser, kEspKey, "AppPath", false},
    {kMachine, kEspKey, "SetupPath", false},
};
constexpr Probe kPrepar3dProbes[] = {
    {kUser, kPrepar3dKey, "AppPath", false},
    {kMachine, kPrepar3dKey, "SetupPath", false},
};
constexpr Probe kPrepar3dV2Probes[] = {
    {kUser, kPrepar3dV2Key, "AppPath", false},
    {kMachine, kPrepar3dV2Key, "SetupPath", false},
};
constexpr Probe kPrepar3dV3Probes[] = {
    {kUser, kPrepar3dV3Key, "AppPath", false},
    {kMachine, kPrepar3dV3Key, "SetupPath", false},
};
// Only these probes read the 64-bit view, and the current-user probe looks for "Installed" rather
// than "AppPath".
constexpr Probe kPrepar3dV4Probes[] = {
    {kUser, kPrepar3dV4Key, "Installed", true},
    {kMachine, kPrepar3dV4Key, "SetupPath", true},
};
// Any one of these four values, from the current user or the machine, counts the Steam edition as
// installed.
constexpr Probe kFsxSteamProbes[] = {
    {kUser, "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator - Steam Edition", "Language",
     false},
    {kMachine, "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator - Steam Edition\\10.0",
     "AppPath", false},
    {kMachine, "SOFTWARE\\DovetailGames\\FSX", "install_path", false},
    {kMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 314160",
     "InstallLocation", false},
};

// N is deduced from the array, so each probe table is passed without a count; probes run in table
// order, current user first, and stop at the first hit.
template <std::size_t N>
bool AnyProbe(Registry& registry, const Probe (&probes)[N]) {
    for (const Probe& probe : probes) {
        if (RegistryStringValueExists(registry, probe.root, probe.keyPath, probe.valueName,
                                      probe.use64BitView)) {
            return true;
        }
    }
    return false;
}

}  // namespace

SimulatorLocation LocationOf(SimulatorKind kind) {
    switch (kind) {
        case SIM_FSX:
            return {"APPDATA", "\\Microsoft\\FSX\\", " - FSX"};
        case SIM_ESP:
            return {"APPDATA", "\\Microsoft\\ESP\\", " - ESP"};
        case SIM_PREPAR3D:
            return {"APPDATA", "\\Lockheed Martin\\Prepar3D\\", " - Prepar3D"};
        case SIM_PREPAR3D_V2:
            return {"APPDATA", "\\Lockheed Martin\\Prepar3D v2\\", " - Prepar3D v2"};
        case SIM_PREPAR3D_V3:
            return {"PROGRAMDATA", "\\Lockheed Martin\\Prepar3D v3\\", " - Prepar3D v3"};
        case SIM_PREPAR3D_V4:
            return {"PROGRAMDATA", "\\Lockheed Martin\\Prepar3D v4\\", " - Prepar3D v4"};
        case SIM_FSX_SE:
            return {"APPDATA", "\\Microsoft\\FSX-SE\\", " - FSX-SE"};
    }
    // Reached only for a value outside the enum's cases: the base folder itself, with an empty
    // caption suffix.
    return {"APPDATA", "\\", ""};
}

bool RegistryStringValueExists(Registry& registry, RegistryRoot root, const std::string& keyPath,
                               const std::string& valueName, bool use64BitView) {
    RegistryValue value;
    // Any status other than Ok counts as absent.
    if (registry.QueryValue(root, keyPath, valueName, use64BitView, kProbeBufferBytes, &value) !=
        RegistryStatus::Ok) {
        return false;
    }
    if (value.type != reg::kString && value.type != reg::kExpandString) {
        return false;
    }
    // A string value counts only when it is empty or its last byte is NUL, so data without a
    // terminating NUL is rejected.
    return value.data.empty() || value.data.back() == 0;
}

bool IsSimulatorInstalled(Registry& registry, SimulatorKind kind) {
    switch (kind) {
        case SIM_FSX:
            return AnyProbe(registry, kFsxProbes);
        case SIM_ESP:
            return AnyProbe(registry, kEspProbes);
        case SIM_PREPAR3D:
            return AnyProbe(registry, kPrepar3dProbes);
        case SIM_PREPAR3D_V2:
            // The fallbacks chain v4 to v3 to v2 to Prepar3D, so a v4 check runs at most four
            // tables, eight probes.
            return AnyProbe(registry, kPrepar3dV2Probes) ||
                   IsSimulatorInstalled(registry, SIM_PREPAR3D);
        case SIM_PREPAR3D_V3:
            return AnyProbe(registry, kPrepar3dV3Probes) ||
                   IsSimulatorInstalled(registry, SIM_PREPAR3D_V2);
        case SIM_PREPAR3D_V4:
            return AnyProbe(registry, kPrepar3dV4Probes) ||
                   IsSimulatorInstalled(registry, SIM_PREPAR3D_V3);
        case SIM_FSX_SE:
            return AnyProbe(registry, kFsxSteamProbes);
    }
    // An out-of-range kind counts as not installed.
    return false;
}

}  // namespace zrx
