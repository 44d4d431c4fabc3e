// File operations the POSIX adapters share. Paths may use backslashes as folder separators.
#pragma once

#include <optional>
#include <string>

#include "platform/shell.h"

namespace zrx {
namespace posixfs {

// The variable's value when it is set and not empty.
std::optional<std::string> NonEmptyEnv(const char* name);
// $HOME, else the user's entry in the password database.
std::optional<std::string> HomeFolder();
// An XDG base folder: the variable when it holds an absolute path, else $HOME + fallback.
std::optional<std::string> XdgFolder(const char* variable, const char* fallback);

// The path with every backslash turned into a slash.
std::string Path(const std::string& path);

bool MakeFolders(const std::string& path);
// Writes all of `contents` to the descriptor, going on after interrupted writes.
bool WriteAll(int fd, const std::string& contents);
FileReadStatus ReadWhole(const std::string& path, std::string* contents);
// Writes a temporary file in the target's folder, flushes it to disk and renames it over the
// target, keeping the target's permission bits and owner. A target nobody may write to is
// refused. Any failure removes the temporary file and leaves the target as it was; the
// temporary files of writers killed before their rename are removed.
bool ReplaceWhole(const std::string& path, const std::string& contents);

}  // namespace posixfs
}  // namespace zrx
