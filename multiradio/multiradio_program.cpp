#include "multiradio/multiradio_program.h"

#include "runtime/module_frame.h"

namespace zrx {

int MultiRadioMain(const std::string& commandLine, const Platform& platform) {
    ModuleSteps steps;
    return RunModule(kMultiRadioModule, steps, commandLine, platform);
}

}  // namespace zrx
