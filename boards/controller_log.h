// The controller log: a text file per thread and day under the user's application-data
// folder, for faults met inside board I/O. An outside tool turns it on for every report by
// holding the named switch mutex; exception reports are always written.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/shell.h"

namespace zrx {

class ControllerLog {
  public:
    static constexpr char kSwitchMutexName[] =
        "Vantrel Controller - {7C95CB13-EB25-4419-8614-A5C93109AFB3}";
    // The level written whether or not the log is on.
    static constexpr int kAlwaysLevel = 3;
    static constexpr std::size_t kMaxMessage = 499;

    ControllerLog(Shell& shell, Clock& clock, NamedObjects& named);

    // Builds the calling thread's path for today; when the log is on, creates the folder and
    // writes the header into a file that does not exist yet. `alwaysOn` switches it on for
    // good; otherwise it is on only while the switch mutex exists.
    void Open(bool alwaysOn);
    bool IsEnabled();
    // Appends one line (the message is cut at 499 characters; a line feed is added when
    // missing). Lines below level 3 are written only while the log is on.
    void Write(int level, const std::string& function, const std::string& message);

    // "<app data>\Korbane Limited\Controller Logs\MM-DD-YY\Vantrel Controller - <TID>.log";
    // empty without an application-data folder.
    const std::string& Path() const { return path_; }

  private:
    void Prepare();

    Shell& shell_;
    Clock& clock_;
    NamedObjects& named_;
    std::mutex lock_;
    bool alwaysOn_ = false;
    bool prepared_ = false;
    std::string folder_;
    std::string path_;
};

// Writes a C++ exception met inside `function` to the controller log.
void ReportCppException(Shell& shell, Clock& clock, NamedObjects& named,
                        const std::string& function, const char* what);

}  // namespace zrx
