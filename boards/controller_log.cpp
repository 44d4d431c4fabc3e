/*
 * Writes a text log for each thread and day. Open works out the folder and file path from the
 * application-data folder, the local date and the thread ID. Write appends one timestamped line
 * while holding the object's mutex. Each write decides afresh whether the log is on, from the
 * always-on flag or the presence of the named switch mutex; level 3 lines pass either way. Prepare
 * runs lazily, from Open or from the first enabled Write. It creates the folder and writes a
 * header block into a file that does not exist yet.
 */
#include "boards/controller_log.h"

#include <cstdio>

namespace zrx {

namespace {

// Two lines of these frame the header block at its top and bottom.
const std::string kStars(80, '*');

const char* const kNotice[] = {
    "** NOTICE ON THE USE OF THIS FILE",
    "** This file is written by the controller library on this computer only. It holds",
    "** technical details of faults met while talking to controller boards: times,",
    "** thread and process numbers, program paths and board messages. It holds no",
    "** passwords and nothing the user has typed.",
    "** The file stays on this computer; the library sends nothing in it anywhere.",
    "** You may delete it at any time; the library starts a new file when it needs one.",
    "** You may pass it to Korbane Limited support to help find the cause of a fault;",
    "** it is then used for that purpose only and deleted when the case is closed.",
    "** The file is provided as is, without any warranty. Its layout may change in",
    "** later versions and must not be relied upon by other programs.",
    "** Copyright (c) Korbane Limited. All rights reserved.",
};
// Guards the line count of the notice, so an edit to the notice cannot quietly change the header's
// length.
static_assert(sizeof kNotice / sizeof kNotice[0] == 12, "the notice has twelve lines");

// The C library's date text, month/day/year with two digits each.
std::string DateText(const std::tm& time) {
    char text[48];
    // The month is tm_mon + 1 because tm counts months from 0, and the year is cut to its last two
    // digits.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", time.tm_mon + 1, time.tm_mday,
                  (time.tm_year + 1900) % 100);
    return text;
}

std::string TimeText(const std::tm& time) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

ControllerLog::ControllerLog(Shell& shell, Clock& clock, NamedObjects& named)
    : shell_(shell), clock_(clock), named_(named) {}

// Everything is reset first, so an Open that finds no application-data folder leaves an empty
// path. Every later Write then returns at once.
void ControllerLog::Open(bool alwaysOn) {
    std::lock_guard<std::mutex> lock(lock_);
    alwaysOn_ = alwaysOn;
    prepared_ = false;
    folder_.clear();
    path_.clear();
    std::optional<std::string> appData = shell_.AppDataFolder();
    if (!appData || appData->empty()) {
        return;
    }
    std::string date = DateText(clock_.LocalTime());
    // Slashes in the date would split the folder name into nested folders, so they become dashes.
    for (char& c : date) {
        if (c == '/') {
            c = '-';
        }
    }
    folder_ = *appData + "\\Korbane Limited\\Controller Logs\\" + date;
    path_ = folder_ + "\\Vantrel Controller - " + Hex(clock_.CurrentThreadId()) + ".log";
    if (alwaysOn_ || named_.MutexExists(kSwitchMutexName)) {
        Prepare();
    }
}

bool ControllerLog::IsEnabled() {
    std::lock_guard<std::mutex> lock(lock_);
    return alwaysOn_ || named_.MutexExists(kSwitchMutexName);
}

// Runs at most once per Open and expects lock_ to be held already; both callers hold it.
void ControllerLog::Prepare() {
    if (prepared_ || path_.empty()) {
        return;
    }
    prepared_ = true;
    shell_.CreateFolders(folder_);  // a folder that cannot be made shows as a failed append
    // An existing file is only appended to, so a second Open on the same day and thread adds no
    // second header.
    if (shell_.FileExists(path_)) {
        return;
    }
    std::uint32_t error = 0;
    std::string module = shell_.ModulePathOrError(&error);
    // When the module path cannot be read, the header still gets a line, carrying the error number
    // instead.
    if (module.empty()) {
        module = "Module name unavailable.  Error " + std::to_string(error);
    }
    std::string header = kStars + "\n" + kStars + "\n";
    header += "** Vantrel Controller Log\n";
    header += "** --------------------------\n";
    header += "** \n";
    for (const char* line : kNotice) {
        header += std::string(line) + "\n";
    }
    header += "** \n** \n";
    header += "** Module Name:     " + module + "\n";
    header += "** Thread ID:       " + Hex(clock_.CurrentThreadId()) + "\n";
    header += "** Process ID:      " + Hex(shell_.ProcessId()) + "\n";
    header += "** \n";
    header += kStars + "\n" + kStars + "\n";
    shell_.AppendToFile(path_, header);
}

void ControllerLog::Write(int level, const std::string& function, const std::string& message) {
    std::lock_guard<std::mutex> lock(lock_);
    // Level 3 lines are always written; any other level needs the always-on flag or the switch
    // mutex, which is checked on each call.
    if (level != kAlwaysLevel && !alwaysOn_ && !named_.MutexExists(kSwitchMutexName)) {
        return;
    }
    if (path_.empty()) {
        return;
    }
    // A log switched on after Open gets its folder and header here, at its first enabled line.
    Prepare();
    const std::tm now = clock_.LocalTime();
    char prefix[128];
    // The prefix is date, time, level and the thread ID as eight hex digits. The function name is
    // then padded on the left to 25 columns; for example, "Read" gets 21 spaces.
    std::snprintf(prefix, sizeof prefix, "%s %s %d [%.08X] [", DateText(now).c_str(),
                  TimeText(now).c_str(), level, static_cast<unsigned>(clock_.CurrentThreadId()));
    std::string line = prefix;
    if (function.size() < 25) {
        line.append(25 - function.size(), ' ');
    }
    line += function + "]: " + message.substr(0, kMaxMessage);
    if (line.back() != '\n') {
        line += '\n';
    }
    shell_.AppendToFile(path_, line);  // a file that cannot be opened is skipped
}

// Uses a fresh log opened always-on, so the exception line is written whether or not the switch
// mutex exists.
void ReportCppException(Shell& shell, Clock& clock, NamedObjects& named,
                        const std::string& function, const char* what) {
    ControllerLog log(shell, clock, named);
    log.Open(true);
    log.Write(ControllerLog::kAlwaysLevel, function,
              std::string("Exception: ") + (what ? what : "unknown"));
}

}  // namespace zrx
