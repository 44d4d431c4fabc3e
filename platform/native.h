// The adapters of the platform being built for, under one set of names, for the program
// entries and for the suites that check the adapters of either platform.
#pragma once

#ifdef _WIN32
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_device_change.h"
#include "platform/win32/win32_hid.h"
#include "platform/win32/win32_named_objects.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_simconnect.h"
#include "platform/win32/win32_window_messages.h"
namespace zrx {
using NativeClock = Win32Clock;
using NativeDeviceChanges = Win32DeviceChanges;
using NativeHid = Win32Hid;
using NativeNamedObjects = Win32NamedObjects;
using NativeProfile = Win32Profile;
using NativeRegistry = Win32Registry;
using NativeShell = Win32Shell;
using NativeSimConnect = Win32SimConnect;
using NativeWindowMessaging = Win32WindowMessaging;
// What Shell::AppendToFile writes to disk for "\n" (text mode).
constexpr char kNativeTextLineEnd[] = "\r\n";
}  // namespace zrx
#else
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_device_change.h"
#include "platform/posix/posix_hid.h"
#include "platform/posix/posix_named_objects.h"
#include "platform/posix/posix_profile.h"
#include "platform/posix/posix_registry.h"
#include "platform/posix/posix_shell.h"
#include "platform/posix/posix_simconnect.h"
#include "platform/posix/posix_window_messages.h"
namespace zrx {
using NativeClock = PosixClock;
using NativeDeviceChanges = PosixDeviceChanges;
using NativeHid = PosixHid;
using NativeNamedObjects = PosixNamedObjects;
using NativeProfile = PosixProfile;
using NativeRegistry = PosixRegistry;
using NativeShell = PosixShell;
using NativeSimConnect = PosixSimConnect;
using NativeWindowMessaging = PosixWindowMessaging;
// What Shell::AppendToFile writes to disk for "\n" (text mode).
constexpr char kNativeTextLineEnd[] = "\n";
}  // namespace zrx
#endif
