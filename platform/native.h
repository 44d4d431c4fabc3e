// The adapters of the platform being built for, under one set of names, for the program
// entries and for the suites that check the adapters of either platform.
#pragma once

#ifdef _WIN32
#include "platform/win32/win32_clock.h"
namespace zrx {
using NativeClock = Win32Clock;
}  // namespace zrx
#else
#include "platform/posix/posix_clock.h"
namespace zrx {
using NativeClock = PosixClock;
}  // namespace zrx
#endif
