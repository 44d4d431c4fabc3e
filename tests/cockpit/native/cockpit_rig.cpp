/*
 * Starts the simulator program as a child process whose standard input is a pipe, then polls a
 * ready file in a new temporary folder for the addresses it listens on. Console commands go down
 * that pipe as lines; the log in the same folder is reread in full on every query, and a cursor
 * keeps WaitForLine from returning a line twice. Quit sends "quit" and waits up to 10 s, killing
 * the child if it is still running after that; the destructor does this when the child is still
 * known, then deletes the folder. Started is true only once the ready file has given a simulator
 * address.
 */
#include "tests/cockpit/native/cockpit_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// The POSIX environment, passed to posix_spawn so the child inherits the test's variables.
extern char** environ;

namespace zrx {
namespace testing_support {

namespace {

// A missing or unreadable file gives "", which callers take to mean nothing has been written yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CockpitProcess::CockpitProcess(const std::vector<std::string>& arguments) {
    // A command to a simulator that has already ended fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    // mkdtemp replaces the XXXXXX in place, so afterwards the array holds the path of the folder
    // it created.
    char folder[] = "/tmp/zrx-cockpit.XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return;
    }
    folder_ = folder;
    log_ = folder_ + "/sim.log";
    std::string ready = folder_ + "/ready.env";
    std::vector<std::string> all = {ZRX_SIM_PROGRAM, "--log", log_, "--ready-file", ready};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        // argv points into the strings of `all`, which must stay alive until posix_spawn has
        // returned.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    // O_CLOEXEC keeps the write end out of the child; the read end reaches it only as fd 0, since
    // a descriptor made by dup2 does not keep that flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    if (spawned != 0) {
        ::close(pipeEnds[1]);
        pid_ = -1;
        return;
    }
    input_ = pipeEnds[1];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = ReadFile(ready);
        if (!text.empty()) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("ZRX_SIM_ADDRESS=", 0) == 0) {
                    // 16 is the length of the "ZRX_SIM_ADDRESS=" prefix, so substr keeps only the
                    // address.
                    simAddress_ = line.substr(16);
                } else if (line.rfind("ZRX_HID_ADDRESS=", 0) == 0) {
                    hidAddress_ = line.substr(16);
                }
            }
            return;
        }
        int status;
        // The child ended before it wrote the ready file: pid_ becomes -1 and Started stays false.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CockpitProcess::~CockpitProcess() {
    if (pid_ > 0) {
        Quit();
    }
    if (input_ >= 0) {
        ::close(input_);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void CockpitProcess::Command(const std::string& line) {
    std::string text = line + "\n";
    const char* at = text.data();
    std::size_t left = text.size();
    // Loops over partial writes; a failed write, for example to a child that has ended (SIGPIPE is
    // ignored), drops the rest of the line.
    while (input_ >= 0 && left > 0) {
        ssize_t written = ::write(input_, at, left);
        if (written <= 0) {
            return;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::vector<std::string> CockpitProcess::Lines() const {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(log_));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string CockpitProcess::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<std::string> lines = Lines();
        // cursor_ persists across calls, so the search resumes after the last match and lines
        // already passed are not searched again.
        for (; cursor_ < lines.size(); ++cursor_) {
            if (lines[cursor_].find(text) != std::string::npos) {
                return lines[cursor_++];
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int CockpitProcess::Wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child ended by a signal has no exit status, so it counts as -1.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // A child still running at the deadline is killed, and the call returns -1.
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}

int CockpitProcess::Quit() {
    Command("quit");
    return Wait(std::chrono::seconds(10));
}

void CockpitProcess::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        exitCode_ = -1;
    }
}

std::uint16_t UnusedPort() {
    // Binding to port 0 lets the system choose a free loopback port, which getsockname reads back
    // before the socket is closed.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace testing_support
}  // namespace zrx
