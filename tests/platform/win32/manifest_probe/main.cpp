// A 32-bit program with the simulator manifest, built to check that the manifest is embedded
// (it cannot run on the build machines).
#include <cstdio>

#include "platform/native.h"

int main() {
    zrx::NativeSimConnect sim;
    zrx::SimHandle handle = nullptr;
    zrx::SimResult result = sim.Open(&handle, "ZRX-PROBE", nullptr, 0, nullptr, 0);
    std::printf("0x%08X\n", static_cast<unsigned>(result));
    if (result >= 0) {
        sim.Close(handle);
    }
    return result >= 0 ? 0 : 1;
}
