/*
 * Implements the Shell interface on Linux with POSIX calls and the posixfs helpers. GetEnv falls
 * back to XDG folders for two Windows variables, and AppDataFolder builds on it. File methods wrap
 * posixfs reads, whole-file replacement and appends. MoveFileNoReplace tries a rename that refuses
 * to overwrite, then falls back to copy-and-unlink across file systems or link-and-unlink where
 * that rename is unsupported. CopyToNew serves the copy case.
 */
#include "platform/posix/posix_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/posix/posix_files.h"

namespace zrx {
namespace {

// O_EXCL makes the copy fail rather than overwrite an existing target. The new file takes the
// source's permission bits, or 0666 if stat fails, with the umask applied by open in both cases.
bool CopyToNew(const std::string& from, const std::string& to) {
    std::string contents;
    if (posixfs::ReadWhole(from, &contents) != FileReadStatus::Ok) {
        return false;
    }
    struct stat st;
    mode_t mode = ::stat(from.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0666;
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = posixfs::WriteAll(fd, contents) && ::fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is never leaked, and a failed close
    // also fails the copy.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

}  // namespace

std::optional<std::string> PosixShell::GetEnv(const std::string& name) {
    // A variable that is set, even to an empty string, wins over the fallbacks.
    if (const char* value = std::getenv(name.c_str())) {
        return std::string(value);
    }
    if (name == "APPDATA") {
        return posixfs::XdgFolder("XDG_CONFIG_HOME", "/.config");
    }
    if (name == "PROGRAMDATA") {
        auto data = posixfs::XdgFolder("XDG_DATA_HOME", "/.local/share");
        // With no XDG data folder found, PROGRAMDATA stays unset.
        if (data) {
            return *data + "/ProgramData";
        }
    }
    return std::nullopt;
}

std::uint32_t PosixShell::ProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::string PosixShell::ModulePath() {
    std::uint32_t error = 0;
    return ModulePathOrError(&error);
}

std::string PosixShell::ModulePathOrError(std::uint32_t* error) {
    *error = 0;
    // readlink truncates silently and adds no terminator. A result that fills the buffer may be
    // cut short, so the buffer is doubled (4096, then 8192, and so on) and the read retried.
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            *error = static_cast<std::uint32_t>(errno);
            return std::string();
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> PosixShell::FileVersionResource() {
#ifdef ZRX_FILE_VERSION_TEXT
    // The version text is fixed at build time. Without the macro there is none.
    return std::string(ZRX_FILE_VERSION_TEXT);
#else
    return std::nullopt;
#endif
}

std::optional<std::string> PosixShell::AppDataFolder() {
    return GetEnv("APPDATA");
}

std::string PosixShell::ComputerName() {
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even if
    // gethostname truncates it without a NUL.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return std::string();
    }
    return std::string(name);
}

int PosixShell::IsWow64() {
    // Always reports 0.
    return 0;
}

int PosixShell::ShowMessageBox(const std::string& text, const std::string& caption,
                               MessageBoxIcon icon) {
    const char* kind = icon == MessageBoxIcon::Error     ? "error"
                       : icon == MessageBoxIcon::Warning ? "warning"
                                                         : "information";
    std::string line = caption + " (" + kind + "): " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Nothing waits for a user. The call always returns 1, whatever the icon.
    return 1;  // OK
}

void PosixShell::DebugOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool PosixShell::CreateFolders(const std::string& path) {
    return posixfs::MakeFolders(path);
}

bool PosixShell::FileExists(const std::string& path) {
    struct stat st;
    // Directories do not count, and symbolic links are followed to their target.
    return ::stat(posixfs::Path(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

FileReadStatus PosixShell::ReadWholeFile(const std::string& path, std::string* contents) {
    return posixfs::ReadWhole(path, contents);
}

bool PosixShell::WriteFileReplacing(const std::string& path, const std::string& contents) {
    return posixfs::ReplaceWhole(path, contents);
}

bool PosixShell::AppendToFile(const std::string& path, const std::string& text) {
    // The file is created when missing, with mode 0666 less the umask. O_APPEND places every write
    // at the current end.
    int fd = ::open(posixfs::Path(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = posixfs::WriteAll(fd, text);
    return (::close(fd) == 0) && ok;
}

bool PosixShell::MoveFileNoReplace(const std::string& from, const std::string& to) {
    std::string source = posixfs::Path(from);
    std::string target = posixfs::Path(to);
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists, so an existing
    // file is never replaced.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EXDEV) {
        // Across file systems the file is copied and then the source is removed. If the unlink
        // fails, the call fails and the copy stays in place.
        return CopyToNew(source, target) && ::unlink(source.c_str()) == 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        // Any other error, such as EEXIST for an existing target, is final.
        return false;
    }
    // File systems without the no-replace rename: a hard link fails when the target exists.
    if (::link(source.c_str(), target.c_str()) != 0) {
        return false;
    }
    // If the source cannot be unlinked, both names stay linked and the call reports failure.
    return ::unlink(source.c_str()) == 0;
}

}  // namespace zrx
