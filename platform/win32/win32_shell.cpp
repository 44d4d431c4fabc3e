/*
 * Implements the Shell interface on Windows: environment variables, the module's path and version
 * resource, the application data folder, the computer name, message boxes, debug output and file
 * operations. Paths given in UTF-8 are converted to UTF-16, with forward slashes turned into
 * backslashes. WriteFileReplacing first deletes temporaries left beside the target by processes
 * that have ended. It then writes the whole contents to a new uniquely named temporary, flushes it
 * and moves it over the target, so readers see either the old file or the new one. Temporary names
 * join this process's id with an atomic per-process counter.
 */
#include "platform/win32/win32_shell.h"

#include <windows.h>
// windows.h first
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "platform/common/temporary_files.h"
#include "platform/win32/win32_text.h"

namespace zrx {
namespace {

// Atomic, so that threads of one process writing at the same time still get distinct temporary
// names.
std::atomic<unsigned> temporaryCounter{0};

// Whether the process with this id has ended (or never ran): a live one can be opened and
// has not yet signalled.
bool ProcessGone(DWORD processId) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr) {
        // Only an unknown process id fails with ERROR_INVALID_PARAMETER. Other failures, such as
        // denied access, count as still running, so that process's files are kept.
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    // A zero-timeout wait that reports a signal means the process has exited, even though its
    // object can still be opened.
    bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return gone;
}

// Removes the temporary files of `target` whose writer no longer runs.
void RemoveStaleTemporaries(const std::wstring& target) {
    // Splits the target into its folder (with the trailing slash) and its file name; for example,
    // "C:\data\cfg.ini" gives folder "C:\data\" and prefix "cfg.ini.tmp-".
    std::size_t slash = target.find_last_of(L"\\/");
    std::wstring folder =
        slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    std::wstring prefix =
        (slash == std::wstring::npos ? target : target.substr(slash + 1)) + L".tmp-";
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + prefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        unsigned long writer = 0;
        // Files whose names do not parse are skipped, and so are this process's own files and
        // files whose writer is still alive.
        if (TemporaryFileWriter(std::wstring(found.cFileName), prefix, &writer) &&
            writer != ::GetCurrentProcessId() && ProcessGone(writer)) {
            // Attributes are reset first so that a read-only flag cannot block the delete.
            std::wstring stale = folder + found.cFileName;
            ::SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(stale.c_str());
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return wide;
}

// When the name is cut short the call returns the full buffer size, so the buffer doubles from
// MAX_PATH and the loop gives up once it reaches 32768 units. In that case, as on any failure, the
// result is empty.
std::wstring OwnModuleFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return std::wstring();
        }
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        if (buffer.size() >= 32768) {
            return std::wstring();
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Length of the part of a path that names a drive or share root ("C:\", "\\server\share\").
std::size_t RootLength(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') {
        return path.size() >= 3 && path[2] == L'\\' ? 3 : 2;
    }
    if (path.compare(0, 2, L"\\\\") == 0) {
        std::size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos) {
            return path.size();
        }
        std::size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return path.compare(0, 1, L"\\") == 0 ? 1 : 0;
}

// Writes in pieces of at most 1 MiB so that each count fits a DWORD. A write of zero bytes counts
// as failure, which keeps the loop from spinning.
bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

std::optional<std::string> Win32Shell::GetEnv(const std::string& name) {
    std::wstring wideName = WideFromUtf8(name);
    std::vector<wchar_t> buffer(260);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        // On success the count excludes the terminator. When the buffer is too small, the call
        // returns the size needed including the terminator, so the buffer is resized to exactly
        // that and the call is repeated.
        if (n < buffer.size()) {
            return Utf8FromWide(buffer.data(), n);
        }
        buffer.resize(n);
    }
}

std::string Win32Shell::ModulePath() {
    return Utf8FromWide(OwnModuleFileName());
}

// error stays 0 on success and holds the system's last error code when the path comes back empty.
std::string Win32Shell::ModulePathOrError(std::uint32_t* error) {
    *error = 0;
    std::wstring path = OwnModuleFileName();
    if (path.empty()) {
        *error = ::GetLastError();
    }
    return Utf8FromWide(path);
}

std::uint32_t Win32Shell::ProcessId() {
    return ::GetCurrentProcessId();
}

// Reads the version resource of this process's own executable and returns the FileVersion string
// of the first translation that has one. It returns nullopt whenever any step fails.
std::optional<std::string> Win32Shell::FileVersionResource() {
    std::wstring path = OwnModuleFileName();
    if (path.empty()) {
        return std::nullopt;
    }
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        return std::nullopt;
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translations), &length) ||
        translations == nullptr) {
        return std::nullopt;
    }
    // length is in bytes, and each translation entry takes 4 of them.
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        char block[64];
        // For example, language 0x0409 with code page 0x04B0 gives the query
        // "\StringFileInfo\040904b0\FileVersion".
        std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\FileVersion",
                      translations[i].language, translations[i].codePage);
        std::wstring query = WideFromUtf8(block);
        wchar_t* value = nullptr;
        UINT valueLength = 0;
        if (::VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value),
                             &valueLength) &&
            value != nullptr) {
            // The length is bounded by valueLength in case the string has no terminator within the
            // reported size.
            return Utf8FromWide(value, ::wcsnlen(value, valueLength));
        }
    }
    return std::nullopt;
}

std::optional<std::string> Win32Shell::AppDataFolder() {
    wchar_t path[MAX_PATH] = {};
    // Any result other than S_OK, including S_FALSE, gives nullopt.
    if (::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
        return std::nullopt;
    }
    return Utf8FromWide(path, ::wcslen(path));
}

std::string Win32Shell::ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) {
        return std::string();
    }
    // After a successful call, size holds the character count without the terminator.
    return Utf8FromWide(name, size);
}

// IsWow64Process is looked up at run time, so a system without it gives 0, as does a failed call.
// The result is 1 only for a 32-bit process running on 64-bit Windows.
int Win32Shell::IsWow64() {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel != nullptr ? ::GetProcAddress(kernel, "IsWow64Process") : nullptr;
    if (proc == nullptr) {
        return 0;
    }
    auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(proc));
    BOOL wow64 = FALSE;
    if (!isWow64Process(::GetCurrentProcess(), &wow64)) {
        return 0;
    }
    return wow64 ? 1 : 0;
}

int Win32Shell::ShowMessageBox(const std::string& text, const std::string& caption,
                               MessageBoxIcon icon) {
    // There is always a single OK button, and any other icon value leaves the box without an icon.
    // The result is MessageBoxW's own return value.
    UINT flags = MB_OK;
    switch (icon) {
        case MessageBoxIcon::Error:
            flags |= MB_ICONERROR;
            break;
        case MessageBoxIcon::Warning:
            flags |= MB_ICONWARNING;
            break;
        case MessageBoxIcon::Information:
            flags |= MB_ICONINFORMATION;
            break;
    }
    return ::MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), flags);
}

void Win32Shell::DebugOutput(const std::string& text) {
    ::OutputDebugStringW(WideFromUtf8(text).c_str());
}

// Strips trailing backslashes, then creates each ancestor after the root in turn. For example,
// "C:\a\b\" becomes "C:\a\b" with a root length of 3, which creates "C:\a" and then "C:\a\b".
bool Win32Shell::CreateFolders(const std::string& path) {
    std::wstring target = WidePath(path);
    while (target.size() > 1 && target.back() == L'\\') {
        target.pop_back();
    }
    if (target.empty()) {
        return false;
    }
    std::size_t start = RootLength(target);
    for (std::size_t cut = target.find(L'\\', start == 0 ? 1 : start);;
         cut = target.find(L'\\', cut + 1)) {
        std::wstring part = cut == std::wstring::npos ? target : target.substr(0, cut);
        // After a failed create the folder is checked again, so a folder that another process made
        // at the same moment still counts as success.
        if (!part.empty() && !IsFolder(part) && !::CreateDirectoryW(part.c_str(), nullptr) &&
            !IsFolder(part)) {
            return false;
        }
        if (cut == std::wstring::npos) {
            // Succeeds only if the full path ends up as a folder; an existing file of that name
            // fails.
            return IsFolder(target);
        }
    }
}

bool Win32Shell::FileExists(const std::string& path) {
    DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    // Folders do not count as files.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileReadStatus Win32Shell::ReadWholeFile(const std::string& path, std::string* contents) {
    // The wide sharing flags let other processes write, rename or delete the file while it is
    // being read.
    HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? FileReadStatus::NotFound
                   : FileReadStatus::Error;
    }
    std::string data;
    char buffer[65536];
    // Reads 64 KiB at a time until a read returns zero bytes, which marks the end of the file.
    // contents is assigned only on success.
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
            ::CloseHandle(file);
            return FileReadStatus::Error;
        }
        if (read == 0) {
            break;
        }
        data.append(buffer, read);
    }
    ::CloseHandle(file);
    *contents = std::move(data);
    return FileReadStatus::Ok;
}

bool Win32Shell::WriteFileReplacing(const std::string& path, const std::string& contents) {
    std::wstring target = WidePath(path);
    DWORD old = ::GetFileAttributesW(target.c_str());
    // A missing file or folder means a new file will be created; any other error aborts before
    // anything is written.
    if (old == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return false;
        }
    } else if ((old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false;  // read-only: the user protected it
    }

    RemoveStaleTemporaries(target);
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Only a name collision (ERROR_FILE_EXISTS) tries the next counter value, up to 100 names; any
    // other error stops at once. CREATE_NEW never opens an existing file.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = TemporaryFileName(target + L".tmp-", ::GetCurrentProcessId(),
                                      temporaryCounter.fetch_add(1));
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // The flush puts the data on disk before the rename can make it visible as the target.
    bool ok = WriteAll(file, contents) && ::FlushFileBuffers(file);
    // CloseHandle is called first so that the handle is closed even when the write failed.
    ok = ::CloseHandle(file) && ok;
    if (ok && old != INVALID_FILE_ATTRIBUTES) {
        // Carries over the archive, hidden, system and not-indexed flags; read-only cannot be
        // among them, because read-only targets were refused above.
        DWORD keep = old & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (keep != 0) {
            ::SetFileAttributesW(temporary.c_str(), keep);
        }
    }
    if (ok) {
        // Write-through makes the move finish on disk before the call returns.
        ok = ::MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    // On any failure the temporary is removed and the target is left as it was.
    if (!ok) {
        ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(temporary.c_str());
    }
    return ok;
}

bool Win32Shell::AppendToFile(const std::string& path, const std::string& text) {
    // Text mode, as the C library writes it: every line feed goes to disk as CR LF.
    std::string onDisk;
    // Existing "\r\n" pairs also gain a CR, becoming "\r\r\n".
    onDisk.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            onDisk.push_back('\r');
        }
        onDisk.push_back(c);
    }
    // OPEN_ALWAYS creates a missing file, and append-only access sends every write to the current
    // end of the file.
    HANDLE file =
        ::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = WriteAll(file, onDisk);
    return ::CloseHandle(file) && ok;
}

bool Win32Shell::MoveFileNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the destination exists.
    // MOVEFILE_COPY_ALLOWED lets it cross volumes by copying and then deleting the source.
    return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_COPY_ALLOWED) != 0;
}

}  // namespace zrx
