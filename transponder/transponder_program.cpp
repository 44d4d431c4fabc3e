#include "transponder/transponder_program.h"

#include "runtime/module_frame.h"

namespace zrx {

int TransponderMain(const std::string& commandLine, const Platform& platform) {
    ModuleSteps steps;
    return RunModule(kTransponderModule, steps, commandLine, platform);
}

}  // namespace zrx
