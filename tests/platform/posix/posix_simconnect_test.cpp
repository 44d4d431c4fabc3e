// No simulator is reachable on POSIX: opening fails as with no simulator running on Windows.
#include <gtest/gtest.h>

#include "platform/native.h"

namespace zrx {
namespace {

void Ignore(const void*, std::uint32_t, void*) {}

TEST(PosixSimConnectTest, OpenFailsAndLeavesNoHandleAndEveryCallFails) {
    NativeSimConnect sim;
    int placeholder = 0;
    SimHandle handle = &placeholder;
    EXPECT_LT(sim.Open(&handle, "ZRX-RADIO", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_LT(sim.Open(nullptr, "ZRX-RADIO", nullptr, 0, nullptr, 0), 0);
    EXPECT_LT(sim.CallDispatch(handle, Ignore, nullptr), 0);
    EXPECT_LT(sim.TransmitClientEvent(handle, 0, 1, 0, 1, 0x10), 0);
    EXPECT_LT(sim.Text(handle, 0x101, 1.0f, 0, 2, "x"), 0);
    EXPECT_LT(sim.Close(handle), 0);
}

}  // namespace
}  // namespace zrx
