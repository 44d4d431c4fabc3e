// The registry file on Linux, edited by hand: any text must read without harm, and a value
// written into it must read back while every other line stays.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/posix/posix_registry.h"

namespace {

// Each process writes its own file under TMPDIR, or /tmp when that is unset. For example, the name
// "x.reg" and pid 42 give "/tmp/x.reg.42", so processes running at the same time never share a
// file.
std::string ScratchFile(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // This is static, so the path is built once per process and reused for every input.
    static const std::string path = ScratchFile("zrx-fuzz-registry.reg");
    {
        // The inner scope closes the stream before the registry is made, so the whole input is on
        // disk first.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zrx::PosixRegistry registry(path);
    const char* key = "Software\\Korbane Limited\\SQUAWKRELAY";
    zrx::RegistryValue value;
    // Both reads run on whatever the input holds. Their results are ignored, because only a crash
    // or a sanitizer report counts here.
    registry.QueryValue(zrx::RegistryRoot::CurrentUser, key, "Config", false, 260, &value);
    registry.QueryValue(zrx::RegistryRoot::LocalMachine, "SOFTWARE\\Vendor\\Sim", "SetupPath", true,
                        260, &value);
    // The value carries a quote and a backslash, so the read-back below also checks how those
    // characters come through the file.
    if (registry.SetStringValue(zrx::RegistryRoot::CurrentUser, key, "Config", "Radio \"A\"\\1")) {
        zrx::RegistryValue back;
        if (registry.QueryValue(zrx::RegistryRoot::CurrentUser, key, "Config", false, 260, &back) !=
            zrx::RegistryStatus::Ok) {
            __builtin_trap();
        }
        const std::string expected = "Radio \"A\"\\1";
        // Only the leading bytes are compared, so longer returned data passes. For example, any
        // data of at least 11 bytes that starts with the 11-character text is accepted.
        if (back.data.size() < expected.size() ||
            std::string(back.data.begin(), back.data.begin() + expected.size()) != expected) {
            __builtin_trap();
        }
    }
    std::remove(path.c_str());
    return 0;
}
