// The Shell on Linux. The Windows environment variables the programs read have documented
// stand-ins when unset (README, "Running on Linux"):
//   APPDATA     -> ${XDG_CONFIG_HOME:-$HOME/.config}
//   PROGRAMDATA -> ${XDG_DATA_HOME:-$HOME/.local/share}/ProgramData
// Message boxes and debugger output go to stderr.
#pragma once

#include "platform/shell.h"

namespace zrx {

class PosixShell : public Shell {
  public:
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
};

}  // namespace zrx
