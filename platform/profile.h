// Profile (INI) files: the panel modules' settings. Windows: the system's profile
// functions. POSIX: the same semantics (names compared without case; a missing file, section
// or key reads as the default; a write creates file, section and key as needed).
#pragma once

#include <string>

namespace zrx {

class ProfileFiles {
  public:
    virtual ~ProfileFiles() = default;

    // The key's value read as a decimal integer (as the system's profile functions read
    // one), or `defaultValue` when the key is missing.
    virtual int GetInt(const std::string& section, const std::string& key, int defaultValue,
                       const std::string& path) = 0;
    // The key's text, at most `maxChars` characters, or `defaultValue` when it is missing.
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue, std::size_t maxChars,
                                  const std::string& path) = 0;
    // Writes the key; false when the file cannot be written.
    virtual bool WriteString(const std::string& section, const std::string& key,
                             const std::string& value, const std::string& path) = 0;
    // Removes the section with every key in it; true when the section is gone afterwards
    // (also when it was never there).
    virtual bool DeleteSection(const std::string& section, const std::string& path) = 0;
};

}  // namespace zrx
