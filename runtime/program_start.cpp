/*
 * Decides from the command line whether the program registers, unregisters, refuses its argument
 * or starts normally, and takes a named mutex so only one instance runs. Switches are matched by
 * SameText, which compares whole strings and can fold ASCII case.
 */
#include "runtime/program_start.h"

#include <cctype>

#include "platform/shell.h"
#include "registration/registration.h"

namespace zrx {
namespace {

// Lengths are compared first, so "/RegisterFSxNow" fails at once. With exactCase false,
// "/registerfsx" matches because both characters are lowered through unsigned char, which keeps
// negative chars inside tolower's range.
bool SameText(const std::string& a, const char* b, bool exactCase) {
    std::string other(b);
    if (a.size() != other.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = other[i];
        if (!exactCase) {
            x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
            y = static_cast<char>(std::tolower(static_cast<unsigned char>(y)));
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<int> HandleStartCommandLine(const char* programName, bool switchesExactCase,
                                          const std::string& commandLine,
                                          const Platform& platform) {
    if (commandLine.empty()) {
        return std::nullopt;
    }
    // An unknown "/" switch starts the program normally. Text that begins with anything else gets
    // the error box and -1.
    if (commandLine[0] == '/') {
        if (SameText(commandLine, "/RegisterFSx", switchesExactCase)) {
            return RegisterModule(programName, platform);
        }
        if (SameText(commandLine, "/UnregisterFSx", switchesExactCase)) {
            return UnregisterModule(programName, platform);
        }
        return std::nullopt;
    }
    platform.shell->ShowMessageBox("Invalid argument detected.", programName,
                                   MessageBoxIcon::Error);
    return -1;
}

bool TakeSingleInstance(const char* programName, const char* mutexName, const Platform& platform,
                        std::unique_ptr<NamedMutex>* guard) {
    CreateResult created = CreateResult::Failed;
    *guard = platform.namedObjects->OpenOrCreateMutex(mutexName, true, &created);
    // Our handle to the other instance's mutex is dropped at once, so this process keeps nothing
    // open.
    if (created == CreateResult::AlreadyExisted) {
        guard->reset();
        return false;
    }
    // A null guard still returns true, so the program runs without the single-instance check.
    if (!*guard) {
        platform.shell->DebugOutput(std::string(programName) +
                                    ": the single-instance mutex could not be created\n");
    }
    return true;
}

}  // namespace zrx
