#pragma once

#include <mutex>

#include "platform/profile.h"

namespace zrx {

// Profile files on SimpleIni, read and written the way the Windows profile functions do:
// section and key names compare without case, a missing file, section or key reads as the
// default, and a write keeps every other section, key and comment of the file. A write
// replaces the file in one step (temporary file, then rename), so a failed write leaves the
// old file as it was.
class PosixProfile : public ProfileFiles {
  public:
    int GetInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, std::size_t maxChars,
                          const std::string& path) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) override;
    bool DeleteSection(const std::string& section, const std::string& path) override;

  private:
    std::mutex mutex_;  // one read-modify-write at a time within this process
};

}  // namespace zrx
