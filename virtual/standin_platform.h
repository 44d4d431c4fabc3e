// The services every in-process run of a program needs, as stand-ins, and the Platform that
// hands them out. Rigs that also need boards or FSUIPC add theirs to `platform`.
#pragma once

#include "platform/platform.h"
#include "virtual/manual_clock.h"
#include "virtual/memory_named_objects.h"
#include "virtual/memory_profile.h"
#include "virtual/memory_registry.h"
#include "virtual/memory_shell.h"
#include "virtual/sim_standin.h"

namespace zrx {

struct StandInPlatform {
    MemoryShell shell;
    MemoryRegistry registry;
    MemoryProfile profile{shell};
    MemoryKernel kernel;
    MemoryNamedObjects namedObjects{kernel};
    ManualClock clock;
    SimStandIn sim;
    Platform platform{&sim, &shell, &registry, &profile, &namedObjects, &clock};
};

}  // namespace zrx
