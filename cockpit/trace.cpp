/*
 * Keeps one mutex-guarded event log: Open creates the file, Line appends "NANOSECONDS KIND
 * DETAILS" lines, and Close flushes and reports whether any write failed; HexBytes formats byte
 * dumps for the details.
 */
#include "cockpit/trace.h"

#include <chrono>

namespace zrx {
namespace cockpit {

Trace::~Trace() {
    // Closing here lets buffered lines reach the disk.
    Close();
}

std::uint64_t Trace::Now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool Trace::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Open while a file is open is refused, so the first file is kept.
    if (file_ != nullptr) {
        return false;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        return false;
    }
    // A large buffer: a write to the disk now and then, not one per event.
    std::setvbuf(file_, nullptr, _IOFBF, 1u << 20);
    failed_ = false;
    return true;
}

bool Trace::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) {
        // With no file open, a failure from the last file is still reported.
        return !failed_;
    }
    if (std::fclose(file_) != 0) {
        failed_ = true;
    }
    // After fclose the stream is gone whether or not it failed, so the pointer is always cleared.
    file_ = nullptr;
    return !failed_;
}

void Trace::Line(const char* kind, const std::string& details) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) {
        return;
    }
    if (std::fprintf(file_, "%llu %s %s\n", static_cast<unsigned long long>(Now()), kind,
                     details.c_str()) < 0) {
        failed_ = true;
    }
}

std::string HexBytes(const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0) {
            text.push_back(' ');
        }
        // High nibble first, then low: 0x3F becomes "3F".
        text.push_back(kDigits[data[i] >> 4]);
        text.push_back(kDigits[data[i] & 0x0F]);
    }
    return text;
}

}  // namespace cockpit
}  // namespace zrx
