/*
 * Writes the diagnostic log as whole lines appended through the shell. EnableLog(true) sets the
 * atomic on flag before writing the header through LogLine, since every line is dropped while the
 * flag is off. Each line is formatted into fixed buffers, dropped whole if too long, stamped with
 * date, time, level, thread id and source, and ended with a newline. Only the append and the file
 * name are guarded by the mutex, so lines from different threads never interleave within a line
 * and a path change cannot split one.
 */
#include "runtime/log_writer.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "runtime/version_text.h"

namespace zrx {
namespace {

constexpr const char* kHeaderSource = "Disclosure";
// A stamped line longer than this is dropped, not cut.
constexpr std::size_t kMaxLineChars = 2047;
// Environment values are read into a buffer of 260 characters.
constexpr std::size_t kMaxEnvChars = 259;

const char* const kNotice[] = {
    "* CONFIDENTIAL: diagnostic record of Korbane Limited panel software.",
    "* It describes how this program ran on this computer, including the",
    "* computer's name and folder names, and is meant only for Korbane Limited",
    "* support staff looking into a fault reported by the user.",
    "* Do not publish it or pass it to anyone else; send it to Korbane Limited",
    "* support only when asked to.",
    "* The software and the layout of this record belong to Korbane Limited.",
};

// At most `maxChars` characters of a UTF-8 text, not splitting a character.
std::string Cut(const std::string& text, std::size_t maxChars) {
    // Counts a character at each byte that is not a UTF-8 continuation byte (10xxxxxx) and cuts
    // just before the character that would exceed maxChars. Example: "a", "é" (two bytes), "b"
    // with maxChars 2: "a" counts 1, the first byte of "é" counts 2, "b" at byte 3 finds chars ==
    // 2, giving the first three bytes.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

}  // namespace

void LogWriter::SetLogFileName(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileName_ = path;
}

void LogWriter::EnableLog(bool on) {
    // The flag must be on before WriteHeader, because LogLine returns at once while it is off;
    // switching off writes nothing.
    on_.store(on);
    if (on) {
        WriteHeader();
    }
}

void LogWriter::LogLine(int level, const char* source, const char* format, ...) {
    // Checked before va_start so nothing is formatted while off; LogLineV checks again because
    // ModuleContext::Log calls it directly.
    if (!on_.load()) {
        return;
    }
    va_list args;
    va_start(args, format);
    LogLineV(level, source, format, args);
    va_end(args);
}

void LogWriter::LogLineV(int level, const char* source, const char* format, va_list args) {
    if (!on_.load()) {
        return;
    }
    char message[kMaxMessageChars + 1];
    // vsnprintf answers the full length even when it had to truncate, so a message of 500
    // characters exceeds kMaxMessageChars and is dropped rather than written cut.
    int length = std::vsnprintf(message, sizeof message, format, args);
    if (length < 0 || static_cast<std::size_t>(length) > kMaxMessageChars) {
        return;
    }

    std::tm now = clock_.LocalTime();
    char date[16];
    char time[16];
    // The date is month/day/year; tm_mon counts from 0, hence the +1, and % 100 keeps each field
    // to two digits, leaving only the year's last two.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", (now.tm_mon + 1) % 100, now.tm_mday % 100,
                  now.tm_year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour % 100, now.tm_min % 100,
                  now.tm_sec % 100);
    char line[kMaxLineChars + 1];
    // The thread id is printed as at least eight hex digits and the source right-aligned in 25
    // columns.
    int lineLength =
        std::snprintf(line, sizeof line, "%s %s %d %.08x [%25s] %s", date, time, level,
                      static_cast<unsigned>(clock_.CurrentThreadId()), source, message);
    if (lineLength < 0 || static_cast<std::size_t>(lineLength) > kMaxLineChars) {
        return;
    }
    std::string text(line, static_cast<std::size_t>(lineLength));
    // The line always holds the stamp, so back() has a character to read; a message that already
    // ends in a newline gets no second one.
    if (text.back() != '\n') {
        text.push_back('\n');
    }

    std::lock_guard<std::mutex> lock(mutex_);
    if (!shell_.AppendToFile(fileName_, text)) {
        // A failed append loses that line; only a note goes to the debugger output.
        shell_.DebugOutput("Error opening output file\n");
    }
}

void LogWriter::WriteHeader() {
    const std::string stars78(78, '*');
    const std::string stars30(30, '*');
    // A missing variable gives an empty field; values are cut to the 259 characters the header
    // reads.
    auto env = [this](const char* name) {
        std::optional<std::string> value = shell_.GetEnv(name);
        return value ? Cut(*value, kMaxEnvChars) : std::string();
    };
    const int level = log_level::kHeader;

    // Each header line is appended separately, so lines from other threads may fall between them.
    LogLine(level, kHeaderSource, "%s", stars78.c_str());
    for (const char* notice : kNotice) {
        LogLine(level, kHeaderSource, "%s", notice);
    }
    LogLine(level, kHeaderSource, "%s", stars78.c_str());
    LogLine(level, kHeaderSource, "%s", stars30.c_str());
    LogLine(level, kHeaderSource, "%s", "*     General Information     ");
    LogLine(level, kHeaderSource, "%s", stars30.c_str());
    LogLine(level, kHeaderSource, "* File Version: %s",
            HeaderFileVersionText(shell_.FileVersionResource()).c_str());
    LogLine(level, kHeaderSource, "* Computer Name: %s", shell_.ComputerName().c_str());
    LogLine(level, kHeaderSource, "* WOW64: %d", shell_.IsWow64());
    LogLine(level, kHeaderSource, "* Environment OS: %s", env("OS").c_str());
    LogLine(level, kHeaderSource, "* Processor Architecture: %s",
            env("PROCESSOR_ARCHITECTURE").c_str());
    LogLine(level, kHeaderSource, "* Processor Identifier: %s",
            env("PROCESSOR_IDENTIFIER").c_str());
    LogLine(level, kHeaderSource, "* Processor Level: %s", env("PROCESSOR_LEVEL").c_str());
    LogLine(level, kHeaderSource, "* Processor Revision: %s", env("PROCESSOR_REVISION").c_str());
    LogLine(level, kHeaderSource, "* System Drive: %s", env("SystemDrive").c_str());
    LogLine(level, kHeaderSource, "* System Root: %s", env("SystemRoot").c_str());
    LogLine(level, kHeaderSource, "* TEMP Folder: %s", env("TEMP").c_str());
    LogLine(level, kHeaderSource, "* TMP Folder: %s", env("TMP").c_str());
    LogLine(level, kHeaderSource, "* APPDATA Folder: %s", env("APPDATA").c_str());
    LogLine(level, kHeaderSource, "%s", stars30.c_str());
    LogLine(level, kHeaderSource, "%s", stars30.c_str());
}

}  // namespace zrx
