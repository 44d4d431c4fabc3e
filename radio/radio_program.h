// The ZRX-RADIO program: its entry, called by main() with the real services and by tests
// with stand-ins.
#pragma once

#include <string>

#include "platform/platform.h"

namespace zrx {

// Runs the program from its command line (the text after the program's name) to its exit
// code.
int RadioMain(const std::string& commandLine, const Platform& platform);

}  // namespace zrx
