// The diagnostic log: one text file per module, appended one whole line at a time by any
// thread, each line stamped with date, time, level, thread and source.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/shell.h"

// printf-style format checking for functions that take a format and its arguments.
#define ZRX_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(gnu_printf, formatIndex, firstArgument)))

namespace zrx {

namespace log_level {
constexpr int kNotice = 0;
constexpr int kHeader = 1;
constexpr int kError = 2;
}  // namespace log_level

class LogWriter {
  public:
    // The longest message a line can carry; a longer one is dropped whole.
    static constexpr std::size_t kMaxMessageChars = 499;

    LogWriter(Shell& shell, Clock& clock) : shell_(shell), clock_(clock) {}
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void SetLogFileName(const std::string& path);
    // Switching the log on writes the header.
    void EnableLog(bool on);
    bool IsOn() const { return on_.load(); }

    // Formats one message and appends its line when the log is on; nothing is formatted
    // while it is off. `format` is always a fixed text of the caller's; a ready text goes
    // through "%s".
    void LogLine(int level, const char* source, const char* format, ...) ZRX_PRINTF_FORMAT(4, 5);
    void LogLineV(int level, const char* source, const char* format, va_list args)
        ZRX_PRINTF_FORMAT(4, 0);

  private:
    void WriteHeader();

    Shell& shell_;
    Clock& clock_;
    std::atomic<bool> on_{false};
    std::mutex mutex_;  // the file name, and one line at a time into the file
    std::string fileName_;
};

}  // namespace zrx
