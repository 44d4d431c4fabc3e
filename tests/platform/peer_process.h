// A peer process for tests that need a second process: a program built beside the test program
// (named_objects_peer unless named), driven through its standard input and output.
#pragma once

#include <memory>
#include <string>

namespace zrx {

class PeerProcess {
  public:
    // Starts the peer (its name without ".exe") and waits for its "ready".
    explicit PeerProcess(const std::string& program = "named_objects_peer");
    ~PeerProcess();  // ends its input, waits for it to end
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const;
    // Sends one command line and returns the answer line ("" when the peer is gone or gives no
    // answer within 30 s).
    std::string Ask(const std::string& command);
    void Send(const std::string& command);
    std::string Answer();
    // Kills the peer at once (SIGKILL / TerminateProcess) and waits until it has ended.
    void Kill();
    // Waits until the peer has ended; its exit code, or -1.
    int WaitForExit();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zrx
