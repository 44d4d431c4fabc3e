#include "registration/registration.h"

#include "platform/common/text_codec.h"
#include "platform/platform.h"
#include "platform/shell.h"

namespace zrx {

int RegisterModule(const std::string& moduleName, const Platform& platform) {
    if (platform.shell == nullptr || platform.registry == nullptr) {
        return 0;
    }
    Shell& shell = *platform.shell;
    try {
        CSimulatorLaunchLists lists(shell, *platform.registry);
        if (!lists.LoadAll()) {
            return 0;
        }
        // A cut path would be an entry the simulator cannot start.
        std::string modulePath = shell.ModulePath();
        bool pathUsable =
            !modulePath.empty() && codec::Utf16Length(modulePath) <= kModulePathMaxChars;
        if (pathUsable && lists.AddModuleToAll(moduleName, modulePath, 0, 0)) {
            lists.SaveAll();
        } else {
            shell.ShowMessageBox(kUnableToAddText, moduleName, MessageBoxIcon::Error);
        }
    } catch (...) {
        // Out of memory: end in order; whatever was not yet saved stays unwritten.
    }
    return 0;
}

int UnregisterModule(const std::string& moduleName, const Platform& platform) {
    if (platform.shell == nullptr || platform.registry == nullptr) {
        return 0;
    }
    try {
        CSimulatorLaunchLists lists(*platform.shell, *platform.registry);
        if (!lists.LoadAll()) {
            return 0;
        }
        if (lists.RemoveModuleFromAll(moduleName)) {
            lists.SaveAll();
        }
    } catch (...) {
        // As above.
    }
    return 0;
}

}  // namespace zrx
