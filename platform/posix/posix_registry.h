// The registry on Linux: a text file in the form of a registry export (README, "Running on
// Linux"). The file is read on every query, so edits show at once; a missing file is an empty
// registry and lines that do not parse are skipped.
#pragma once

#include <mutex>
#include <string>

#include "platform/registry.h"

namespace zrx {

class PosixRegistry : public Registry {
  public:
    // The store that $ZRX_REGISTRY_FILE names, else DefaultFilePath().
    PosixRegistry();
    explicit PosixRegistry(std::string filePath);

    // ${XDG_CONFIG_HOME:-$HOME/.config}/zrx/registry.reg
    static std::string DefaultFilePath();
    const std::string& FilePath() const { return path_; }

    RegistryStatus QueryValue(RegistryRoot root, const std::string& keyPath,
                              const std::string& valueName, bool use64BitView, std::size_t maxBytes,
                              RegistryValue* out) override;
    bool SetStringValue(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                        const std::string& value) override;

  private:
    std::mutex mutex_;
    std::string path_;
};

}  // namespace zrx
