// Without a usable SimConnect.dll beside it (none, or one that lacks functions), a connection
// attempt fails like any other, and the next one tries again.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/native.h"

namespace zrx {
namespace {

void Ignore(const void*, std::uint32_t, void*) {}

TEST(SimConnectMissingTest, OpenFailsEachTimeAndLeavesNoHandle) {
    NativeSimConnect sim;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int placeholder = 0;
        SimHandle handle = &placeholder;
        SimResult result = sim.Open(&handle, "ZRX-RADIO", nullptr, 0, nullptr, 0);
        EXPECT_EQ(result, static_cast<SimResult>(HRESULT_FROM_WIN32(ZRX_EXPECTED_ERROR)));
        EXPECT_LT(result, 0);
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_LT(sim.CallDispatch(nullptr, Ignore, nullptr), 0);
    EXPECT_LT(sim.Text(nullptr, 0x101, 1.0f, 0, 2, "x"), 0);
    EXPECT_LT(sim.Close(nullptr), 0);
}

}  // namespace
}  // namespace zrx
