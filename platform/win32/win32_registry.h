// The registry on Windows.
#pragma once

#include "platform/registry.h"

namespace zrx {

// Reads the registry from the 32-bit or 64-bit view chosen on each call, while writes always go to
// the 32-bit view.
class Win32Registry : public Registry {
  public:
    RegistryStatus QueryValue(RegistryRoot root, const std::string& keyPath,
                              const std::string& valueName, bool use64BitView, std::size_t maxBytes,
                              RegistryValue* out) override;
    bool SetStringValue(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                        const std::string& value) override;
};

}  // namespace zrx
