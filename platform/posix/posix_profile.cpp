/*
 * Reads and writes profile values with SimpleIni, loading the whole file again on every call while
 * the class mutex is held. Load sorts the outcome into loaded, missing or failed. ReadValue turns
 * anything but a loaded file that holds the key into an empty optional, so the getters fall back
 * to their default. Writes load the file, change the document in memory, save it to a string and
 * hand that to posixfs::ReplaceWhole.
 */
#include "platform/posix/posix_profile.h"

// Texts are UTF-8 bytes throughout, so SimpleIni needs no converter; its code is compiled
// here for that choice.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/common/profile_text.h"
#include "platform/posix/posix_files.h"

namespace zrx {
namespace {

enum class LoadResult { Loaded, Missing, Failed };

LoadResult Load(CSimpleIniA& ini, const std::string& path) {
    // SetUnicode(true) keeps texts as UTF-8 bytes, and SetSpaces(false) saves "key=value" with no
    // spaces around the equals sign.
    ini.SetUnicode(true);
    ini.SetSpaces(false);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // ENOENT or ENOTDIR means the file or a folder on its path does not exist. Any other
        // error, such as a permission error, counts as a failure.
        return errno == ENOENT || errno == ENOTDIR ? LoadResult::Missing : LoadResult::Failed;
    }
    SI_Error rc = ini.LoadFile(file);
    std::fclose(file);
    // SimpleIni reports errors as negative codes.
    return rc < 0 ? LoadResult::Failed : LoadResult::Loaded;
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key,
                                     const std::string& path) {
    CSimpleIniA ini;
    // A missing file and an unreadable file both read as an absent value here.
    if (Load(ini, posixfs::Path(path)) != LoadResult::Loaded) {
        return std::nullopt;
    }
    const char* value = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (!value) {
        return std::nullopt;
    }
    return profile_text::StripQuotes(value);
}

}  // namespace

int PosixProfile::GetInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<std::string> value = ReadValue(section, key, path);
    // A key that is present still goes through ParseInt, with the default as its fallback.
    return value ? profile_text::ParseInt(*value, defaultValue) : defaultValue;
}

std::string PosixProfile::GetString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t maxChars,
                                    const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<std::string> value = ReadValue(section, key, path);
    // The length limit applies to the default as well as to a stored value.
    return profile_text::Truncate(value ? *value : defaultValue, maxChars);
}

bool PosixProfile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string file = posixfs::Path(path);
    CSimpleIniA ini;
    // A file that exists but cannot be read is left alone rather than overwritten with
    // only the new key.
    if (Load(ini, file) == LoadResult::Failed) {
        return false;
    }
    // SetValue adds the section and the key when they are absent.
    if (ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0) {
        return false;
    }
    std::string contents;
    // The second argument false means no UTF-8 signature is written at the start of the saved
    // text.
    if (ini.Save(contents, false) < 0) {
        return false;
    }
    return posixfs::ReplaceWhole(file, contents);
}

bool PosixProfile::DeleteSection(const std::string& section, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string file = posixfs::Path(path);
    CSimpleIniA ini;
    switch (Load(ini, file)) {
        case LoadResult::Missing:
            // Deleting from a missing file succeeds and creates no file.
            return true;
        case LoadResult::Failed:
            return false;
        case LoadResult::Loaded:
            break;
    }
    // A null key makes Delete remove the whole section with all its keys. It returns false when
    // there is no such section.
    if (!ini.Delete(section.c_str(), nullptr)) {
        return true;  // no such section: nothing to change
    }
    std::string contents;
    if (ini.Save(contents, false) < 0) {
        return false;
    }
    return posixfs::ReplaceWhole(file, contents);
}

}  // namespace zrx
