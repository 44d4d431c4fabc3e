// Every real service of the platform being built for, as the program entries hand them to
// the programs.
#pragma once

#include "platform/native.h"
#include "platform/platform.h"

namespace zrx {

#ifdef _WIN32
struct NativeHidService {
    NativeHid hid;
    HidTransport* Transport() { return &hid; }
};
#else
// No HID adapter on this platform yet: the programs find no boards.
struct NativeHidService {
    HidTransport* Transport() { return nullptr; }
};
#endif

struct NativeServices {
    NativeSimConnect simConnect;
    NativeShell shell;
    NativeRegistry registry;
    NativeProfile profile;
    NativeNamedObjects namedObjects;
    NativeClock clock;
    NativeHidService hid;
    NativeDeviceChanges deviceChanges;
    Platform platform{&simConnect,   &shell, &registry,       &profile,
                      &namedObjects, &clock, hid.Transport(), &deviceChanges};
};

}  // namespace zrx
