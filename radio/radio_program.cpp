#include "radio/radio_program.h"

#include "runtime/module_frame.h"

namespace zrx {

int RadioMain(const std::string& commandLine, const Platform& platform) {
    ModuleSteps steps;
    return RunModule(kRadioModule, steps, commandLine, platform);
}

}  // namespace zrx
