#include "platform/win32/win32_clock.h"

#include <windows.h>

namespace zrx {

void Win32Clock::SleepMs(unsigned milliseconds) {
    ::Sleep(milliseconds);
}

std::tm Win32Clock::LocalTime() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    std::tm local{};
    local.tm_year = st.wYear - 1900;
    local.tm_mon = st.wMonth - 1;
    local.tm_mday = st.wDay;
    local.tm_hour = st.wHour;
    local.tm_min = st.wMinute;
    local.tm_sec = st.wSecond;
    local.tm_wday = st.wDayOfWeek;
    return local;
}

// The performance counter rather than the tick count: the tick count moves in steps of up
// to 16 ms, so a 20 ms sleep could read as 8 ms.
std::uint64_t Win32Clock::NowMs() {
    LARGE_INTEGER frequency, now;
    if (!::QueryPerformanceFrequency(&frequency) || !::QueryPerformanceCounter(&now) ||
        frequency.QuadPart <= 0) {
        return ::GetTickCount64();
    }
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart);
    const std::uint64_t perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
}

std::uint32_t Win32Clock::CurrentThreadId() {
    return ::GetCurrentThreadId();
}

}  // namespace zrx
