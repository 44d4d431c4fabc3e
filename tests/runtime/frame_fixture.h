// A whole platform of stand-ins for running the module frame, and readers for what a run
// leaves behind (log lines, settings).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "virtual/sim_message_builder.h"
#include "virtual/standin_platform.h"

namespace zrx {

class FrameFixture : public ::testing::Test, protected StandInPlatform {
  protected:
    static constexpr const char* kAppData = "C:\\Users\\pilot\\AppData\\Roaming";
    static constexpr const char* kModuleFolder =
        "C:\\Users\\pilot\\AppData\\Roaming\\Korbane Limited\\FSX Modules";

    FrameFixture() {
        shell.SetAppDataFolder(std::string(kAppData));
        shell.SetEnv("APPDATA", std::string(kAppData));
        // The simulator sends its open message on connection; this run's simulator then quits.
        sim.SetCallHook([this](const SimCall& call) {
            if (call.operation == "SimConnect_Open" && call.result >= 0) {
                sim.Queue(simmsg::Quit());
            }
        });
    }

    static std::string SettingsPath(const std::string& module) {
        return std::string(kModuleFolder) + "\\" + module + ".INI";
    }
    static std::string LogPath(const std::string& module) {
        return std::string(kModuleFolder) + "\\" + module + ".LOG";
    }
    void PutSettings(const std::string& module, const std::string& text) {
        shell.CreateFolders(kModuleFolder);
        shell.PutFile(SettingsPath(module), text);
    }
    int Setting(const std::string& module, const char* section, const char* key) {
        return profile.GetInt(section, key, -999, SettingsPath(module));
    }

    struct LogLine {
        int level;
        std::string source;
        std::string message;
    };
    // The lines of a module's log: "date time level thread [source] message".
    std::vector<LogLine> Log(const std::string& module) const {
        std::vector<LogLine> lines;
        std::istringstream in(shell.GetFile(LogPath(module)).value_or(""));
        for (std::string line; std::getline(in, line);) {
            LogLine parsed;
            parsed.level = line[18] - '0';
            std::size_t open = line.find('[');
            std::size_t close = line.find("] ", open);
            std::string source = line.substr(open + 1, close - open - 1);
            parsed.source = source.substr(source.find_first_not_of(' '));
            parsed.message = line.substr(close + 2);
            lines.push_back(parsed);
        }
        return lines;
    }
    // The messages of the module's own lines (the header left out).
    std::vector<std::string> Messages(const std::string& module) const {
        std::vector<std::string> messages;
        for (const LogLine& line : Log(module)) {
            if (line.source != "Disclosure") {
                messages.push_back(line.message);
            }
        }
        return messages;
    }
};

}  // namespace zrx
