/*
 * Implements the in-memory Shell, and every method takes the one mutex. Paths are keyed through
 * NormalisePath, so files, folders, write counts and failure switches all agree on one spelling of
 * a path whatever slashes or case the caller used. Shell calls read the set-up fields or the file
 * map and record what was done (message boxes, debug text, folders, whole writes). The set-up
 * methods prime those fields before a test runs, and the inspection methods read the records
 * afterwards. Each failure switch is checked before the map is touched, so a failed write leaves
 * the old contents in place.
 */
#include "virtual/memory_shell.h"

#include <algorithm>
#include <cctype>

namespace zrx {

// Turns forward slashes into backslashes, lower-cases every other byte and collapses runs of
// backslashes into one. Example: "C:/Data//Logs/" becomes "c:\data\logs". The cast to unsigned
// char keeps bytes above 0x7F from reaching tolower as negative values.
std::string MemoryShell::NormalisePath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        char n = (c == '/') ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (n == '\\' && !out.empty() && out.back() == '\\') {
            continue;
        }
        out.push_back(n);
    }
    // The size > 1 bound keeps a path made only of a backslash from becoming empty.
    while (out.size() > 1 && out.back() == '\\') {
        out.pop_back();
    }
    return out;
}

// Returns everything before the last backslash, or empty when there is none. "c:\a\b" gives
// "c:\a", then "c:", then "", and that empty string ends the loop in CreateFolders.
std::string MemoryShell::ParentOf(const std::string& normalised) {
    std::size_t cut = normalised.find_last_of('\\');
    return cut == std::string::npos ? std::string() : normalised.substr(0, cut);
}

std::optional<std::string> MemoryShell::GetEnv(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = env_.find(name);
    if (it == env_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string MemoryShell::ModulePath() {
    std::lock_guard<std::mutex> lock(mutex_);
    return modulePathError_ != 0 ? std::string() : modulePath_;
}

// Writes the stored error on every call, with 0 meaning readable, and returns the path only when
// that error is 0.
std::string MemoryShell::ModulePathOrError(std::uint32_t* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    *error = modulePathError_;
    return modulePathError_ != 0 ? std::string() : modulePath_;
}

std::uint32_t MemoryShell::ProcessId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return processId_;
}

std::optional<std::string> MemoryShell::FileVersionResource() {
    std::lock_guard<std::mutex> lock(mutex_);
    return versionResource_;
}

std::optional<std::string> MemoryShell::AppDataFolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    return appData_;
}

std::string MemoryShell::ComputerName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return computerName_;
}

int MemoryShell::IsWow64() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wow64_;
}

int MemoryShell::ShowMessageBox(const std::string& text, const std::string& caption,
                                MessageBoxIcon icon) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every box gets the same answer until SetMessageBoxAnswer changes it.
    boxes_.push_back({text, caption, icon});
    return messageBoxAnswer_;
}

void MemoryShell::DebugOutput(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    debug_.push_back(text);
}

// The switch matches only the exact normalised target, not its ancestors.
bool MemoryShell::CreateFolders(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string target = NormalisePath(path);
    if (failFolders_.count(target) != 0) {
        return false;
    }
    std::vector<std::string> chain;
    // Collects the target and its ancestors: "c:\a\b" gives c:\a\b, c:\a, c:. The reverse walk
    // below inserts them outermost first, so Folders() lists parents before children.
    for (std::string p = target; !p.empty(); p = ParentOf(p)) {
        chain.push_back(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // folderSet_ removes duplicates while folders_ keeps the order of first creation, so
        // creating a folder twice records it once.
        if (folderSet_.insert(*it).second) {
            folders_.push_back(*it);
        }
    }
    return true;
}

bool MemoryShell::FileExists(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.count(NormalisePath(path)) != 0;
}

FileReadStatus MemoryShell::ReadWholeFile(const std::string& path, std::string* contents) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key = NormalisePath(path);
    // The read switch wins over existence: a switched path reports Error even when no file is
    // stored there.
    if (failReads_.count(key) != 0) {
        return FileReadStatus::Error;
    }
    auto it = files_.find(key);
    if (it == files_.end()) {
        return FileReadStatus::NotFound;
    }
    *contents = it->second;
    return FileReadStatus::Ok;
}

bool MemoryShell::WriteFileReplacing(const std::string& path, const std::string& contents) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key = NormalisePath(path);
    if (failWrites_.count(key) != 0) {
        return false;
    }
    // A successful write replaces the contents and bumps the count that WholeWritesOf reports. A
    // failed write changes neither.
    files_[key] = contents;
    ++wholeWrites_[key];
    return true;
}

int MemoryShell::WholeWritesOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = wholeWrites_.find(NormalisePath(path));
    return it == wholeWrites_.end() ? 0 : it->second;
}

bool MemoryShell::AppendToFile(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string key = NormalisePath(path);
    if (failWrites_.count(key) != 0) {
        return false;
    }
    // operator[] starts a missing file empty, so appending creates it. Appends are not counted as
    // whole writes.
    files_[key] += text;
    return true;
}

bool MemoryShell::MoveFileNoReplace(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string source = NormalisePath(from);
    std::string target = NormalisePath(to);
    auto it = files_.find(source);
    // Only the target is checked against the write switch. An existing target makes the move fail
    // instead of overwriting it.
    if (it == files_.end() || files_.count(target) != 0 || failWrites_.count(target) != 0) {
        return false;
    }
    // The whole-write count stays keyed to the old path.
    files_[target] = it->second;
    files_.erase(source);
    return true;
}

void MemoryShell::SetEnv(const std::string& name, std::optional<std::string> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // nullopt removes the variable. Names match exactly, unlike paths.
    if (value) {
        env_[name] = *value;
    } else {
        env_.erase(name);
    }
}

void MemoryShell::SetModulePath(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    modulePath_ = std::move(path);
}

void MemoryShell::SetModulePathError(std::uint32_t error) {
    std::lock_guard<std::mutex> lock(mutex_);
    modulePathError_ = error;
}

void MemoryShell::SetProcessId(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    processId_ = id;
}

void MemoryShell::SetFileVersionResource(std::optional<std::string> text) {
    std::lock_guard<std::mutex> lock(mutex_);
    versionResource_ = std::move(text);
}

void MemoryShell::SetAppDataFolder(std::optional<std::string> path) {
    std::lock_guard<std::mutex> lock(mutex_);
    appData_ = std::move(path);
}

void MemoryShell::SetComputerName(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    computerName_ = std::move(name);
}

void MemoryShell::SetWow64(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    wow64_ = value;
}

void MemoryShell::SetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    messageBoxAnswer_ = answer;
}

// Seeds contents without counting a whole write, so WholeWritesOf counts only WriteFileReplacing
// calls.
void MemoryShell::PutFile(const std::string& path, const std::string& contents) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[NormalisePath(path)] = contents;
}

std::optional<std::string> MemoryShell::GetFile(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(NormalisePath(path));
    if (it == files_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemoryShell::FolderExists(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folderSet_.count(NormalisePath(path)) != 0;
}

std::vector<std::string> MemoryShell::Folders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folders_;
}

std::vector<ShownMessageBox> MemoryShell::MessageBoxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

std::vector<std::string> MemoryShell::DebugOutputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return debug_;
}

// Switches stay on for the object's life, since no method removes them.
void MemoryShell::FailWritesTo(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    failWrites_.insert(NormalisePath(path));
}

void MemoryShell::FailReadsOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    failReads_.insert(NormalisePath(path));
}

void MemoryShell::FailFolderCreation(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    failFolders_.insert(NormalisePath(path));
}

}  // namespace zrx
