// Which of the supported simulators are installed, found by registry probes, and where each
// keeps its launch list.
#pragma once

#include <string>

#include "platform/registry.h"

namespace zrx {

enum SimulatorKind : int {
    SIM_FSX = 1,
    SIM_ESP = 2,
    SIM_PREPAR3D = 3,
    SIM_PREPAR3D_V2 = 4,
    SIM_PREPAR3D_V3 = 5,
    SIM_PREPAR3D_V4 = 6,
    SIM_FSX_SE = 7,
};
constexpr int kFirstSimulatorKind = SIM_FSX;
constexpr int kLastSimulatorKind = SIM_FSX_SE;

// Where a kind keeps its launch list: the environment variable of the base folder and the
// folder part that follows it (beginning and ending with a backslash), and the suffix of
// its message-box caption.
struct SimulatorLocation {
    const char* baseVariable;   // "APPDATA" or "PROGRAMDATA"
    const char* folderPart;     // "\\Microsoft\\FSX\\"
    const char* captionSuffix;  // " - FSX"
};
SimulatorLocation LocationOf(SimulatorKind kind);

// Size of the buffer a probe reads a value into.
constexpr std::size_t kProbeBufferBytes = 32767;

// One probe: true when the value exists as a string (REG_SZ or REG_EXPAND_SZ) whose data is
// empty or ends with a NUL and fits the probe's buffer.
bool RegistryStringValueExists(Registry& registry, RegistryRoot root, const std::string& keyPath,
                               const std::string& valueName, bool use64BitView);

// Runs the kind's probes in order (the later Prepar3D versions go on into the earlier ones).
bool IsSimulatorInstalled(Registry& registry, SimulatorKind kind);

}  // namespace zrx
