// An in-memory Shell for tests: files and folders in a map, environment in a map, message
// boxes and debugger output captured, and failures that tests can switch on.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace zrx {

struct ShownMessageBox {
    std::string text;
    std::string caption;
    MessageBoxIcon icon;
};

class MemoryShell : public Shell {
  public:
    // --- Shell
    std::optional<std::string> GetEnv(const std::string& name) override;
    std::string ModulePath() override;
    std::string ModulePathOrError(std::uint32_t* error) override;
    std::uint32_t ProcessId() override;
    std::optional<std::string> FileVersionResource() override;
    std::optional<std::string> AppDataFolder() override;
    std::string ComputerName() override;
    int IsWow64() override;
    int ShowMessageBox(const std::string& text, const std::string& caption,
                       MessageBoxIcon icon) override;
    void DebugOutput(const std::string& text) override;
    bool CreateFolders(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    FileReadStatus ReadWholeFile(const std::string& path, std::string* contents) override;
    bool WriteFileReplacing(const std::string& path, const std::string& contents) override;
    bool AppendToFile(const std::string& path, const std::string& text) override;
    bool MoveFileNoReplace(const std::string& from, const std::string& to) override;

    // --- set-up and inspection (paths compare as Windows does: either slash, any case)
    void SetEnv(const std::string& name, std::optional<std::string> value);
    void SetModulePath(std::string path);
    // The path cannot be read, for this system error.
    void SetModulePathError(std::uint32_t error);
    void SetProcessId(std::uint32_t id);
    void SetFileVersionResource(std::optional<std::string> text);
    void SetAppDataFolder(std::optional<std::string> path);
    void SetComputerName(std::string name);
    void SetWow64(int value);
    void SetMessageBoxAnswer(int answer);

    void PutFile(const std::string& path, const std::string& contents);
    std::optional<std::string> GetFile(const std::string& path) const;
    // How often the file was written whole (WriteFileReplacing).
    int WholeWritesOf(const std::string& path) const;
    bool FolderExists(const std::string& path) const;
    std::vector<std::string> Folders() const;  // every folder created, in creation order
    std::vector<ShownMessageBox> MessageBoxes() const;
    std::vector<std::string> DebugOutputs() const;

    // Failure switches: writes to the path fail; reads of the path fail with Error; folder
    // creation fails for the path.
    void FailWritesTo(const std::string& path);
    void FailReadsOf(const std::string& path);
    void FailFolderCreation(const std::string& path);

    static std::string NormalisePath(const std::string& path);

  private:
    static std::string ParentOf(const std::string& normalised);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> env_;
    std::string modulePath_ = "C:\\Program Files\\ZRX\\ZRX-TEST.exe";
    std::uint32_t modulePathError_ = 0;
    std::uint32_t processId_ = 0x1F40;
    std::optional<std::string> versionResource_;
    std::optional<std::string> appData_ = std::string("C:\\Users\\pilot\\AppData\\Roaming");
    std::string computerName_ = "TESTPC";
    int wow64_ = 0;
    int messageBoxAnswer_ = 1;
    std::map<std::string, std::string> files_;  // normalised path -> contents
    std::map<std::string, int> wholeWrites_;    // normalised path -> count
    std::vector<std::string> folders_;
    std::set<std::string> folderSet_;
    std::vector<ShownMessageBox> boxes_;
    std::vector<std::string> debug_;
    std::set<std::string> failWrites_, failReads_, failFolders_;
};

}  // namespace zrx
