// Operating-system services the programs use besides the simulator and the boards: the
// environment, folders and files, the message box, the program's own identity.
//
// Paths are texts as the programs build them, with backslashes between folders
// ("<APPDATA>\Microsoft\FSX\EXE.XML"); the POSIX adapter reads a backslash as a folder
// separator. All texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zrx {

enum class MessageBoxIcon { Error, Warning, Information };

enum class FileReadStatus { Ok, NotFound, Error };

class Shell {
  public:
    virtual ~Shell() = default;

    // --- environment and program identity
    // The variable's value, or nothing when it is not set.
    virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
    // Full path of the running program's executable.
    virtual std::string ModulePath() = 0;
    // As ModulePath; when the path cannot be read it is empty and `error` receives the
    // system's error code (0 when the system gives none).
    virtual std::string ModulePathOrError(std::uint32_t* error) {
        *error = 0;
        return ModulePath();
    }
    // The running process's id as the system numbers it.
    virtual std::uint32_t ProcessId() = 0;
    // The "FileVersion" text of the program's version resource as stored (the first
    // translation that has one), or nothing when there is no such text.
    virtual std::optional<std::string> FileVersionResource() = 0;
    // The current user's roaming application-data folder, or nothing.
    virtual std::optional<std::string> AppDataFolder() = 0;
    // The computer's name; empty when it cannot be read.
    virtual std::string ComputerName() = 0;
    // 1 when a 32-bit program runs on 64-bit Windows, else 0 (0 also without the query).
    virtual int IsWow64() = 0;

    // --- user interface and diagnostics
    // Shows a message box with an OK button and no owner window; answers the button.
    virtual int ShowMessageBox(const std::string& text, const std::string& caption,
                               MessageBoxIcon icon) = 0;
    // The system debugger output channel.
    virtual void DebugOutput(const std::string& text) = 0;

    // --- folders and files
    // Creates the folder and every missing parent; an existing folder is success.
    virtual bool CreateFolders(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    // Reads a whole file. NotFound only when the file (or its folder) does not exist.
    virtual FileReadStatus ReadWholeFile(const std::string& path, std::string* contents) = 0;
    // Replaces the file's contents as one step: the new contents are written to a temporary
    // file in the same folder and put in place only once fully written. A failure leaves the
    // old file as it was.
    virtual bool WriteFileReplacing(const std::string& path, const std::string& contents) = 0;
    // Appends text to a file (created when missing), opened in text mode and closed again.
    virtual bool AppendToFile(const std::string& path, const std::string& text) = 0;
    // Moves a file; never replaces an existing target.
    virtual bool MoveFileNoReplace(const std::string& from, const std::string& to) = 0;
};

}  // namespace zrx
