#include "radio/radio_program.h"

#include "radio/radio_module.h"
#include "runtime/module_frame.h"

namespace zrx {

int RadioMain(const std::string& commandLine, const Platform& platform) {
    // One module state per run: tests run the program many times in one process.
    RadioModule module(platform);
    return RunModule(kRadioModule, module.Steps(), commandLine, platform);
}

}  // namespace zrx
