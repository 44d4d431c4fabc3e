/*
 * Implements the shared POSIX file helpers: environment and home-folder lookup, backslash-to-slash
 * paths, folder creation, whole-file reads and whole-file replacement. ReplaceWhole resolves the
 * target, clears temporaries left by dead writers, writes a uniquely named temporary with
 * WriteAll, copies mode and owner, renames it over the target and syncs the folder. The atomic
 * counter, shared by every thread of the process, keeps temporary names apart within one process;
 * the process id keeps them apart between processes.
 */
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/common/temporary_files.h"

namespace zrx {
namespace posixfs {
namespace {

std::atomic<unsigned> temporaryCounter{0};

// Flushes the folder's entry list so a rename just made survives a crash; a folder that cannot be
// opened is skipped.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes the temporary files of `prefix` in the folder whose writer no longer runs.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    // This process's own temporaries are skipped: another of its threads may be writing one now.
    unsigned long own = static_cast<unsigned long>(::getpid());
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        unsigned long writer = 0;
        // Signal 0 only probes: ESRCH means no process has that id, while EPERM means one exists
        // under another user, so its file is kept.
        if (TemporaryFileWriter(name, prefix, &writer) && writer != own &&
            ::kill(static_cast<pid_t>(writer), 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

bool WriteAll(int fd, const std::string& contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> HomeFolder() {
    if (auto home = NonEmptyEnv("HOME")) {
        return home;
    }
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // The fixed 16384-byte buffer holds the entry's strings; an entry that does not fit makes the
    // call fail and yields nullopt.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::string> XdgFolder(const char* variable, const char* fallback) {
    auto value = NonEmptyEnv(variable);
    // A relative value is ignored like an unset one. Example: variable unset and HOME=/home/u
    // gives /home/u followed by fallback.
    if (value && (*value)[0] == '/') {
        return value;
    }
    auto home = HomeFolder();
    if (!home) {
        return std::nullopt;
    }
    return *home + fallback;
}

std::string Path(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

bool MakeFolders(const std::string& path) {
    std::string target = Path(path);
    // Trailing slashes go but a lone "/" stays, so "a/b/" becomes "a/b".
    while (target.size() > 1 && target.back() == '/') {
        target.pop_back();
    }
    if (target.empty()) {
        return false;
    }
    // Checks each prefix ending before a slash, then the whole path; searching from index 1 keeps
    // a leading slash from giving an empty prefix. Example: "/x/y" checks "/x", then "/x/y".
    for (std::size_t cut = target.find('/', 1);; cut = target.find('/', cut + 1)) {
        std::string part = cut == std::string::npos ? target : target.substr(0, cut);
        struct stat st;
        if (::stat(part.c_str(), &st) != 0) {
            // EEXIST is accepted because another process may create the folder between stat and
            // mkdir; the second stat then checks what is there.
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
            if (::stat(part.c_str(), &st) != 0) {
                return false;
            }
        }
        if (!S_ISDIR(st.st_mode)) {
            return false;
        }
        if (cut == std::string::npos) {
            return true;
        }
    }
}

FileReadStatus ReadWhole(const std::string& path, std::string* contents) {
    int fd = ::open(Path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? FileReadStatus::NotFound : FileReadStatus::Error;
    }
    // Data collects here and reaches *contents only on success, so the caller's string is
    // untouched on any error.
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return FileReadStatus::Error;  // a folder, for instance
        }
        if (n == 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    *contents = std::move(data);
    return FileReadStatus::Ok;
}

bool ReplaceWhole(const std::string& path, const std::string& contents) {
    std::string target = Path(path);
    struct stat old;
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return false;
    }
    if (exists) {
        // We may run as root, which could write anyway: the permission bits are the user's word.
        if (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0) {
            return false;
        }
        // Write through a link to the file it names rather than replacing the link.
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) == nullptr) {
            return false;
        }
        target = resolved;
    }
    // Example: "/etc/x.ini" gives folder "/etc" and base "x.ini"; "/x" gives "/" and "x"; "x"
    // gives "." and "x".
    std::size_t slash = target.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    std::string prefix = "." + base + ".tmp-";
    RemoveStaleTemporaries(folder, prefix);
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses an existing file; on EEXIST the next counter value is tried, up to 100 names.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + "/" +
                    TemporaryFileName(prefix, static_cast<unsigned long>(::getpid()),
                                      temporaryCounter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, contents) && ::fsync(fd) == 0;
    if (ok && exists) {
        // The mask 07777 keeps the setuid, setgid and sticky bits along with the permission bits.
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
        if (ok && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only the owner may give a file away; keeping our own is no failure.
        }
    }
    // close can report a write error held back until then, so its result counts too.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        // The rename swaps the target in one step: readers see the old file or the new one, never
        // a partial write.
        ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace posixfs
}  // namespace zrx
