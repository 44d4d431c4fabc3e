/*
 * Builds the transponder module for one run and hands its steps to RunModule with the command
 * line.
 */
#include "transponder/transponder_program.h"

#include "runtime/module_frame.h"
#include "transponder/transponder_module.h"

namespace zrx {

int TransponderMain(const std::string& commandLine, const Platform& platform) {
    TransponderModule module(platform);
    return RunModule(kTransponderModule, module.Steps(), commandLine, platform);
}

}  // namespace zrx
