// A launch list as other programs and users leave it: registration loads it, adds the module
// and saves it, then unregistration removes it again. Whatever was written must parse again
// and keep every other add-on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/xml.h"
#include "registration/registration.h"
#include "virtual/memory_registry.h"
#include "virtual/memory_shell.h"

namespace {

const char kListPath[] = "C:\\Users\\pilot\\AppData\\Roaming\\Microsoft\\FSX\\EXE.XML";
const char kModule[] = "ZRX-RADIO";

// How often each add-on name appears; nothing when the text does not parse.
std::optional<std::map<std::string, int>> AddOnNames(const std::string& bytes) {
    zrx::XmlDocument document;
    if (!document.LoadBytes(bytes)) {
        return std::nullopt;
    }
    std::map<std::string, int> names;
    zrx::XmlNodeList found;
    if (document.SelectNodes("//Launch.Addon/Name", document.DocumentElement(), &found)) {
        for (const zrx::XmlNode& name : found) {
            ++names[name.Text()];
        }
    }
    return names;
}

// The list written after a run must parse and hold the others exactly as before.
void CheckOthersKept(const std::map<std::string, int>& before, const std::string& after) {
    auto names = AddOnNames(after);
    if (!names) {
        __builtin_trap();
    }
    auto others = [](std::map<std::string, int> all) {
        all.erase(kModule);
        return all;
    };
    if (others(before) != others(*names)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    const auto before = AddOnNames(original);

    zrx::MemoryShell shell;
    zrx::MemoryRegistry registry;
    shell.SetEnv("APPDATA", std::string("C:\\Users\\pilot\\AppData\\Roaming"));
    shell.SetModulePath("C:\\Program Files\\ZRX\\ZRX-RADIO.exe");
    registry.PutString(zrx::RegistryRoot::CurrentUser,
                       "SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", "AppPath",
                       "C:\\FSX\\");
    zrx::Platform platform;
    platform.shell = &shell;
    platform.registry = &registry;
    shell.PutFile(kListPath, original);

    zrx::RegisterModule(kModule, platform);
    const std::string registered = shell.GetFile(kListPath).value_or("");
    if (shell.WholeWritesOf(kListPath) > 0) {
        // A list that did not parse is never written over.
        if (!before) {
            __builtin_trap();
        }
        CheckOthersKept(*before, registered);
    }
    zrx::UnregisterModule(kModule, platform);
    if (shell.WholeWritesOf(kListPath) > 1) {
        if (!before) {
            __builtin_trap();
        }
        CheckOthersKept(*before, shell.GetFile(kListPath).value_or(""));
        auto names = AddOnNames(shell.GetFile(kListPath).value_or(""));
        if (names->count(kModule) != 0 && before->count(kModule) == 0) {
            __builtin_trap();
        }
    }
    return 0;
}
