// The real entry of a program: the native services, the command line as the system gives it,
// then the program's entry function. Each program's main.cpp names its function once:
//   ZRX_PROGRAM_ENTRY(zrx::RadioMain)
#pragma once

#include <string>

#include "platform/native_services.h"

#ifdef _WIN32
#include <windows.h>

#define ZRX_PROGRAM_ENTRY(entry)                                         \
    int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {   \
        zrx::NativeServices services;                                    \
        return entry(commandLine ? commandLine : "", services.platform); \
    }
#else
namespace zrx {
// The arguments after the program's name, one blank apart, as Windows hands them over.
inline std::string JoinArguments(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    return commandLine;
}
}  // namespace zrx

#define ZRX_PROGRAM_ENTRY(entry)                                        \
    int main(int argc, char** argv) {                                   \
        const std::string commandLine = zrx::JoinArguments(argc, argv); \
        zrx::NativeServices services;                                   \
        return entry(commandLine, services.platform);                   \
    }
#endif
