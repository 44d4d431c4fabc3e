// Profile files kept as text files of a MemoryShell, read and written with the semantics of
// the system's profile functions (names without case, defaults for what is missing, a write
// creates file, section and key and keeps every other line). A write fails when the file's
// folder does not exist or the shell's failure switches say so.
#pragma once

#include <mutex>

#include "platform/profile.h"
#include "virtual/memory_shell.h"

namespace zrx {

class MemoryProfile : public ProfileFiles {
  public:
    explicit MemoryProfile(MemoryShell& shell) : shell_(shell) {}

    int GetInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, std::size_t maxChars,
                          const std::string& path) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) override;
    bool DeleteSection(const std::string& section, const std::string& path) override;

  private:
    MemoryShell& shell_;
    std::mutex mutex_;
};

}  // namespace zrx
