// The stand-in simulator's commands, one per line, read from scenario scripts and from the
// console (standard input). The format is documented in cockpit/README.md.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cockpit/sim_world.h"
#include "cockpit/trace.h"
#include "virtual/virtual_hid.h"

namespace zrx {
namespace cockpit {

class Desktop;

// What the commands act on: the simulator world and the hosted boards.
class Cockpit {
  public:
    using Print = std::function<void(const std::string&)>;

    // `hid` null: no boards are hosted and board commands fail.
    Cockpit(SimWorld& world, VirtualHid* hid, Print print);

    SimWorld& World() { return world_; }
    void Say(const std::string& line) { print_(line); }
    // Also tells a person watching (echo lines, failed commands, boards plugged and pulled).
    void Narrate(const std::string& line) {
        print_(line);
        if (narrator_) {
            narrator_(line);
        }
    }
    void SetNarrator(Print narrator) { narrator_ = std::move(narrator); }
    // The desktop that plays the receiver window; null: receiver commands fail.
    void SetDesktop(Desktop* desktop) { desktop_ = desktop; }

    // Kinds: radio, multiradio, transponder (the factory identities) and blank.
    bool AddBoard(const std::string& kind, const std::string& serial, std::string* error);
    bool SetPlugged(const std::string& serial, bool plugged, std::string* error);
    std::shared_ptr<VirtualBoard> Board(const std::string& serial) const;

    struct HostedBoard {
        std::string serial;
        std::string kind;
        std::shared_ptr<VirtualBoard> board;
    };
    // Every board hosted, in the order they were added.
    const std::vector<HostedBoard>& Boards() const { return hosted_; }

    // Records commands, the switch changes they make and every report the boards take
    // (boards added later included); null records nothing.
    void SetTrace(Trace* trace);
    Trace* GetTrace() const { return trace_; }
    Desktop* GetDesktop() const { return desktop_; }

  private:
    void TraceBoard(VirtualBoard& board);

    SimWorld& world_;
    VirtualHid* hid_;
    Print print_;
    Print narrator_;
    Desktop* desktop_ = nullptr;
    Trace* trace_ = nullptr;
    std::vector<HostedBoard> hosted_;
};

// Runs commands in order. A `wait` holds the commands after it until its condition holds;
// a wait for a condition gives up after the limit (30 s unless `limit` says otherwise).
class CommandRunner {
  public:
    // `source` names the lines in messages ("script.sim", "console"). With `stopOnError` the
    // first command that fails ends the runner (scripts); otherwise it is reported and the
    // next one runs (the console).
    CommandRunner(std::string source, Cockpit& cockpit, bool stopOnError);

    void Add(const std::string& line);
    // Runs what can run now.
    void Step(std::uint64_t nowMs);

    bool Idle() const { return lines_.empty() && !waiting_; }
    bool Failed() const { return failed_; }
    bool QuitRequested() const { return quit_; }
    // When a timed wait ends; max() when it waits for nothing timed.
    std::uint64_t WakeAt() const;

  private:
    struct Line {
        int number;
        std::string text;
    };
    bool Run(const Line& line, std::uint64_t nowMs, std::string* error);
    bool RunWait(const std::string& rest, std::uint64_t nowMs, std::string* error);
    bool RunBoard(const std::string& verb, const std::string& rest, std::string* error);
    void Fail(const Line& line, const std::string& error);

    std::string source_;
    Cockpit& cockpit_;
    bool stopOnError_;
    std::deque<Line> lines_;
    int lineNumber_ = 0;
    bool failed_ = false;
    bool quit_ = false;

    // The wait in progress.
    bool waiting_ = false;
    Line waitLine_{0, {}};
    std::function<bool()> condition_;  // null: a plain pause until waitUntil_
    std::uint64_t waitUntil_ = 0;
    std::string waitWhat_;
    std::uint64_t limitMs_ = 30000;
    std::size_t callCursor_ = 0;  // `wait call` looks at calls from here on
    std::size_t textCursor_ = 0;  // `wait receiver` looks at texts from here on
};

}  // namespace cockpit
}  // namespace zrx
