// Every real service of the platform being built for, as the program entries hand them to
// the programs.
#pragma once

#include "platform/native.h"
#include "platform/platform.h"

namespace zrx {

struct NativeServices {
    NativeSimConnect simConnect;
    NativeShell shell;
    NativeRegistry registry;
    NativeProfile profile;
    NativeNamedObjects namedObjects;
    NativeClock clock;
    NativeHid hid;
    NativeDeviceChanges deviceChanges;
    NativeWindowMessaging windowMessages;
    Platform platform{&simConnect, &shell, &registry,      &profile,       &namedObjects,
                      &clock,      &hid,   &deviceChanges, &windowMessages};
};

}  // namespace zrx
