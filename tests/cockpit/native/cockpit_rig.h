// The stand-in simulator process (zrx-sim) for tests: started with its own log and ready
// file in a temporary folder, driven through its console, and its record read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zrx {
namespace testing_support {

class CockpitProcess {
  public:
    // Starts zrx-sim with `arguments` added and waits until it listens.
    explicit CockpitProcess(const std::vector<std::string>& arguments = {});
    // Quits it (or kills it when it does not end) and removes the folder.
    ~CockpitProcess();
    CockpitProcess(const CockpitProcess&) = delete;
    CockpitProcess& operator=(const CockpitProcess&) = delete;

    bool Started() const { return !simAddress_.empty(); }
    const std::string& SimAddress() const { return simAddress_; }
    const std::string& HidAddress() const { return hidAddress_; }
    const std::string& Folder() const { return folder_; }

    // One console command.
    void Command(const std::string& line);
    // The next line of the record, after the last one found, that contains `text`; "" when
    // none comes within `limit`.
    std::string WaitForLine(const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Every line of the record so far.
    std::vector<std::string> Lines() const;
    // Sends quit and waits for the exit code (-1 when it had to be killed).
    int Quit();
    // Ends it at once, as a crash would.
    void Kill();

  private:
    int Wait(std::chrono::milliseconds limit);

    std::string folder_;
    std::string log_;
    pid_t pid_ = -1;
    int input_ = -1;
    std::string simAddress_;
    std::string hidAddress_;
    std::size_t cursor_ = 0;
    int exitCode_ = -1;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
std::uint16_t UnusedPort();

}  // namespace testing_support
}  // namespace zrx
