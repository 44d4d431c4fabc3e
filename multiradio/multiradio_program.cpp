#include "multiradio/multiradio_program.h"

#include "multiradio/multiradio_module.h"
#include "runtime/module_frame.h"

namespace zrx {

int MultiRadioMain(const std::string& commandLine, const Platform& platform) {
    // One module state per run: tests run the program many times in one process.
    MultiRadioModule module(platform);
    return RunModule(kMultiRadioModule, module.Steps(), commandLine, platform);
}

}  // namespace zrx
