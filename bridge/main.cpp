// The program's entry: the real services, then the program's entry function.
#include "bridge/bridge_program.h"
#include "platform/native_services.h"

#ifdef _WIN32
#include <windows.h>

// On Windows the command line arrives as one string without the program name; a null pointer is
// passed on as empty text.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    zrx::NativeServices services;
    return zrx::SquawkRelayMain(commandLine ? commandLine : "", services.platform);
}
#else
int main(int argc, char** argv) {
    std::string commandLine;
    // Rebuilds the same one-string form from argv, joining the arguments after the program name
    // with single spaces, so `prog a b` gives "a b".
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    zrx::NativeServices services;
    return zrx::SquawkRelayMain(commandLine, services.platform);
}
#endif
