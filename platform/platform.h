// The set of platform services one program runs on. The program entries hand the real
// adapters in; tests and the demo hand stand-ins in.
#pragma once

namespace zrx {

class SimConnectPort;
class Shell;
class Registry;
class ProfileFiles;
class NamedObjects;
class Clock;
class HidTransport;
class DeviceChangeSource;
class WindowMessaging;

struct Platform {
    SimConnectPort* simConnect = nullptr;
    Shell* shell = nullptr;
    Registry* registry = nullptr;
    ProfileFiles* profile = nullptr;
    NamedObjects* namedObjects = nullptr;
    Clock* clock = nullptr;
    HidTransport* hid = nullptr;
    DeviceChangeSource* deviceChanges = nullptr;
    WindowMessaging* windowMessages = nullptr;
};

}  // namespace zrx
