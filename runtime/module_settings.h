// The module's settings file. When the file cannot be used at all (no application-data
// folder, or a path too long to name it), reads give the defaults and writes do nothing,
// as they would for a file that cannot be written.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/common/profile_text.h"
#include "platform/profile.h"

namespace zrx {

class ModuleSettings {
  public:
    // An empty path means there is no usable settings file.
    ModuleSettings(ProfileFiles& profile, std::string path)
        : profile_(profile), path_(std::move(path)) {}

    bool Usable() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

    int GetInt(const std::string& section, const std::string& key, int defaultValue) {
        return Usable() ? profile_.GetInt(section, key, defaultValue, path_) : defaultValue;
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, std::size_t maxChars) {
        return Usable() ? profile_.GetString(section, key, defaultValue, maxChars, path_)
                        : profile_text::Truncate(defaultValue, maxChars);
    }
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) {
        return Usable() && profile_.WriteString(section, key, value, path_);
    }
    bool DeleteSection(const std::string& section) {
        return Usable() && profile_.DeleteSection(section, path_);
    }

  private:
    ProfileFiles& profile_;
    std::string path_;
};

}  // namespace zrx
