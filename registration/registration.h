// Adding a module to, and removing it from, the launch list of every installed simulator:
// what "/RegisterFSx" and "/UnregisterFSx" run.
#pragma once

#include <cstddef>
#include <string>

#include "registration/launch_list.h"
#include "registration/simulator_discovery.h"

namespace zrx {

struct Platform;

constexpr char kUnableToAddText[] =
    "Unable to add this module to the SimConnect file.  You will need to start the module "
    "manually.";
// The longest module path a launch list can start (a simulator's own limit).
constexpr std::size_t kModulePathMaxChars = 259;

// Both use platform.shell and platform.registry, change the launch lists only when every one
// could be loaded (and, for registration, changed), and answer 0.
int RegisterModule(const std::string& moduleName, const Platform& platform);
int UnregisterModule(const std::string& moduleName, const Platform& platform);

}  // namespace zrx
