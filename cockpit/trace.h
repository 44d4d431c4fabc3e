// A timeline of what the cockpit saw, for measuring the programs from outside: one line per
// event, "NANOSECONDS KIND DETAILS". The time is the steady clock's, which on Linux is
// CLOCK_MONOTONIC and so the same in every process of the machine: a program's own
// timestamps can be set against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace zrx {
namespace cockpit {

class Trace {
  public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // The steady clock in nanoseconds.
    static std::uint64_t Now();

    // Starts a new file at `path` (an existing one is replaced). False when it cannot.
    bool Open(const std::string& path);
    // Writes out what is buffered and closes; false when a line could not be written.
    bool Close();

    // One event, from any thread, stamped now. The stamp is read under the trace's lock, so
    // the lines stand in the order of their times. Lines are buffered: the traced events pay
    // no disk write.
    void Line(const char* kind, const std::string& details);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// "15 03 00 3F": the bytes in upper-case hexadecimal, one blank between them.
std::string HexBytes(const std::uint8_t* data, std::size_t length);

}  // namespace cockpit
}  // namespace zrx
