// The Shell on Windows: the W functions, texts converted from and to UTF-8.
#pragma once

#include "platform/shell.h"

namespace zrx {

class Win32Shell : public Shell {
  public:
    // Answers std::optional, so an unset variable differs from one set to an empty string.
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
    // Answers a FileReadStatus rather than a bool, so a caller can tell kinds of failure apart;
    // the text comes back through contents.
    FileReadStatus ReadWholeFile(const std::string& path, std::string* contents) override;
    bool WriteFileReplacing(const std::string& path, const std::string& contents) override;
    bool AppendToFile(const std::string& path, const std::string& text) override;
    bool MoveFileNoReplace(const std::string& from, const std::string& to) override;
};

}  // namespace zrx
