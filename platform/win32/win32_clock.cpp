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

std::uint64_t Win32Clock::NowMs() {
    return ::GetTickCount64();
}

std::uint32_t Win32Clock::CurrentThreadId() {
    return ::GetCurrentThreadId();
}

}  // namespace zrx
