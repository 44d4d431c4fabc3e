// The profile (INI) files on Linux, edited by hand: any text must read without harm, and a
// write must read back while the file keeps what it had.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/posix/posix_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder ? folder : "/tmp") + "/zrx-fuzz-profile.ini." +
               std::to_string(getpid());
    }();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zrx::PosixProfile profile;
    profile.GetInt("Settings", "Port", 7, path);
    profile.GetString("Settings", "Name", "none", 8, path);
    profile.GetString("RADIO", "Com1", "", 260, path);
    if (profile.WriteString("Settings", "Written", "value 1", path)) {
        if (profile.GetString("settings", "WRITTEN", "", 260, path) != "value 1") {
            __builtin_trap();
        }
    }
    profile.DeleteSection("Settings", path);
    std::remove(path.c_str());
    return 0;
}
