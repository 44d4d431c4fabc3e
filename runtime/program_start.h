// The start every program shares, panel modules and the bridge alike: the registration
// switches on the command line and the single-instance guard.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/named_objects.h"
#include "platform/platform.h"

namespace zrx {

// Nothing when the program starts normally: an empty command line, or one that begins with
// "/" but is neither switch. Otherwise the exit code: the registration's result for
// "/RegisterFSx" and "/UnregisterFSx" (compared as a whole, with exact case or ignoring it),
// or -1 after the "Invalid argument detected." box for any other text.
std::optional<int> HandleStartCommandLine(const char* programName, bool switchesExactCase,
                                          const std::string& commandLine, const Platform& platform);

// Takes the program's single-instance mutex: false when another instance holds it. A mutex
// that cannot be created at all is told to the debugger output and the program runs on.
bool TakeSingleInstance(const char* programName, const char* mutexName, const Platform& platform,
                        std::unique_ptr<NamedMutex>* guard);

}  // namespace zrx
