// Registry reads: the simulator probes and the bridge's chosen configuration.
// Windows: the real registry. POSIX: a file store (see the README).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrx {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Value types, numbered as the registry numbers them.
namespace reg {
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kString = 1;        // REG_SZ
constexpr std::uint32_t kExpandString = 2;  // REG_EXPAND_SZ
constexpr std::uint32_t kBinary = 3;
constexpr std::uint32_t kDword = 4;
constexpr std::uint32_t kMultiString = 7;
constexpr std::uint32_t kQword = 11;
}  // namespace reg

enum class RegistryStatus {
    Ok,
    KeyNotFound,    // the key cannot be opened for reading
    ValueNotFound,  // the key exists, the value does not
    MoreData,       // the value's data is larger than the caller's buffer
    Error,          // any other failure
};

struct RegistryValue {
    std::uint32_t type = reg::kNone;
    // The data as stored. String types are UTF-8 here; a terminating NUL that the stored
    // data carries is kept as a final 0 byte, so callers can tell terminated data apart.
    std::vector<std::uint8_t> data;
};

class Registry {
  public:
    virtual ~Registry() = default;

    // Opens `keyPath` under `root` for reading and reads `valueName` into a buffer of
    // `maxBytes` bytes. Windows reads the 64-bit view when asked, otherwise the 32-bit view
    // (the shipped 32-bit program's default), in either build.
    virtual RegistryStatus QueryValue(RegistryRoot root, const std::string& keyPath,
                                      const std::string& valueName, bool use64BitView,
                                      std::size_t maxBytes, RegistryValue* out) = 0;

    // Writes a string value (REG_SZ), creating the key when needed (Windows: 32-bit view).
    virtual bool SetStringValue(RegistryRoot root, const std::string& keyPath,
                                const std::string& valueName, const std::string& value) = 0;
};

}  // namespace zrx
