// An in-memory registry for tests. HKEY_LOCAL_MACHINE has a default (32-bit) view and a
// 64-bit view, as a 32-bit program sees them on 64-bit Windows; HKEY_CURRENT_USER has one.
// Key and value names compare without case.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/registry.h"

namespace zrx {

class MemoryRegistry : public Registry {
  public:
    RegistryStatus QueryValue(RegistryRoot root, const std::string& keyPath,
                              const std::string& valueName, bool use64BitView, std::size_t maxBytes,
                              RegistryValue* out) override;
    bool SetStringValue(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                        const std::string& value) override;

    // Set-up: a string value (stored with its terminating NUL), a number, or raw data.
    void PutString(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                   const std::string& value, bool in64BitView = false);
    void PutDword(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                  std::uint32_t value, bool in64BitView = false);
    void PutRaw(RegistryRoot root, const std::string& keyPath, const std::string& valueName,
                RegistryValue value, bool in64BitView = false);
    void PutKey(RegistryRoot root, const std::string& keyPath, bool in64BitView = false);

  private:
    using KeyId = std::tuple<int, bool, std::string>;
    static KeyId MakeKeyId(RegistryRoot root, const std::string& keyPath, bool view64);
    static std::string Lower(const std::string& text);

    std::mutex mutex_;
    std::map<KeyId, std::map<std::string, RegistryValue>> keys_;
};

}  // namespace zrx
