/*
 * Keeps registry values as a map of keys, each key a map of values. Key paths and value names are
 * lowered, so lookups ignore case. A key is identified by root, lowered path and a view flag that
 * only separates HKEY_LOCAL_MACHINE, so the other roots share one view. Tests fill it through the
 * Put methods, and QueryValue reads under the same mutex and assigns the stored value to the
 * caller's.
 */
#include "virtual/memory_registry.h"

#include <cctype>

namespace zrx {

std::string MemoryRegistry::Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

MemoryRegistry::KeyId MemoryRegistry::MakeKeyId(RegistryRoot root, const std::string& keyPath,
                                                bool view64) {
    // Only HKEY_LOCAL_MACHINE is split into two views here.
    bool split = root == RegistryRoot::LocalMachine && view64;
    // A current-user key written with the 64-bit flag is therefore found by a query without it.
    return KeyId(static_cast<int>(root), split, Lower(keyPath));
}

RegistryStatus MemoryRegistry::QueryValue(RegistryRoot root, const std::string& keyPath,
                                          const std::string& valueName, bool use64BitView,
                                          std::size_t maxBytes, RegistryValue* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto key = keys_.find(MakeKeyId(root, keyPath, use64BitView));
    if (key == keys_.end()) {
        return RegistryStatus::KeyNotFound;
    }
    auto value = key->second.find(Lower(valueName));
    if (value == key->second.end()) {
        return RegistryStatus::ValueNotFound;
    }
    // A value larger than maxBytes gives MoreData and leaves out unchanged; a value of exactly
    // maxBytes fits.
    if (value->second.data.size() > maxBytes) {
        return RegistryStatus::MoreData;
    }
    *out = value->second;
    return RegistryStatus::Ok;
}

bool MemoryRegistry::SetStringValue(RegistryRoot root, const std::string& keyPath,
                                    const std::string& valueName, const std::string& value) {
    PutString(root, keyPath, valueName, value);
    return true;
}

void MemoryRegistry::PutString(RegistryRoot root, const std::string& keyPath,
                               const std::string& valueName, const std::string& value,
                               bool in64BitView) {
    RegistryValue stored;
    stored.type = reg::kString;
    stored.data.assign(value.begin(), value.end());
    // String data carry a terminating zero byte, so "abc" takes 4 bytes and needs a maxBytes of at
    // least 4.
    stored.data.push_back(0);
    PutRaw(root, keyPath, valueName, stored, in64BitView);
}

void MemoryRegistry::PutDword(RegistryRoot root, const std::string& keyPath,
                              const std::string& valueName, std::uint32_t value, bool in64BitView) {
    RegistryValue stored;
    stored.type = reg::kDword;
    for (int i = 0; i < 4; ++i) {
        // Stored least significant byte first: 0x01020304 becomes 04 03 02 01.
        stored.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    PutRaw(root, keyPath, valueName, stored, in64BitView);
}

void MemoryRegistry::PutRaw(RegistryRoot root, const std::string& keyPath,
                            const std::string& valueName, RegistryValue value, bool in64BitView) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Creates the key if needed and replaces any value of the same name, whatever its old type.
    keys_[MakeKeyId(root, keyPath, in64BitView)][Lower(valueName)] = std::move(value);
}

void MemoryRegistry::PutKey(RegistryRoot root, const std::string& keyPath, bool in64BitView) {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] creates the key empty, so queries on it then give ValueNotFound instead of
    // KeyNotFound.
    keys_[MakeKeyId(root, keyPath, in64BitView)];
}

}  // namespace zrx
