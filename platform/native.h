// The adapters of the platform being built for, under one set of names, for the program
// entries and for the suites that check the adapters of either platform.
#pragma once

#ifdef _WIN32
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_profile.h"
namespace zrx {
using NativeClock = Win32Clock;
using NativeProfile = Win32Profile;
}  // namespace zrx
#else
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_profile.h"
namespace zrx {
using NativeClock = PosixClock;
using NativeProfile = PosixProfile;
}  // namespace zrx
#endif
