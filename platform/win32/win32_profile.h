/*
 * Declares Win32Profile, which reads and writes INI-style profile files through the Windows
 * profile functions. It gives integers and strings with defaults, bounded string reads, single-key
 * writes and removal of a whole section, all with UTF-8 arguments.
 */
#pragma once

#include "platform/profile.h"

namespace zrx {

// The system's profile functions (wide-character forms; texts converted from and to UTF-8).
class Win32Profile : public ProfileFiles {
  public:
    int GetInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, std::size_t maxChars,
                          const std::string& path) override;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) override;
    bool DeleteSection(const std::string& section, const std::string& path) override;
};

}  // namespace zrx
