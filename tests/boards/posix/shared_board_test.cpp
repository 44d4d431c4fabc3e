// One board opened by two real programs at once, as the board host serves it to the programs
// on this platform: every reply of the board reaches both, and a request carries no id.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "boards/vantrel_controllers.h"
#include "cockpit/board_host.h"
#include "platform/native.h"
#include "tests/platform/peer_process.h"
#include "virtual/memory_shell.h"
#include "virtual/virtual_hid.h"

namespace zrx {
namespace {

std::string UniqueSerial() {
    std::mt19937 random(static_cast<unsigned>(
        std::random_device{}() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(random()));
    return serial;
}

TEST(SharedBoardTest, TwoProgramsReadingTheEepromAtOnceEachGetTheirOwnBytes) {
    VirtualHid hosted;
    auto board = hosted.AddBoard({0x1FD1, 0x03E8, UniqueSerial(), true});
    EepromIdentity identity = eeprom_presets::MultiRadioPanel();
    identity.revision = 0x07;
    board->SetEeprom(1, MakeEeprom(identity));
    cockpit::BoardHost host(hosted);
    std::string error;
    ASSERT_TRUE(host.Start(0, &error)) << error;
    // The peer finds the host as the programs do.
    ASSERT_EQ(::setenv(PosixHid::kAddressVariable, host.Address().c_str(), 1), 0);

    PeerProcess peer("boards_peer");
    ASSERT_TRUE(peer.Started());
    ASSERT_EQ(peer.Ask("hosted"), "ok");
    ASSERT_EQ(peer.Ask("open"), "count 1");
    PosixHid hid(host.Address());
    NativeNamedObjects named;
    NativeClock clock;
    MemoryShell shell;
    CVantrelControllers boards(hid, named, clock, shell);
    ASSERT_TRUE(boards.Open());
    CVantrelController& mine = *boards.GetController(0);
    ASSERT_TRUE(mine.SetI2cMode(true));
    ASSERT_EQ(peer.Ask("i2c|1"), "ok");

    // The peer reads the model's first byte (0x33) while this program reads the revision.
    constexpr int kReads = 100;
    peer.Send("read|80|" + std::to_string(kReads) + "|33");
    int wrong = 0;
    int failed = 0;
    for (int i = 0; i < kReads; ++i) {
        unsigned char revision = 0;
        if (!mine.ReadEeprom(1, 0x7F, &revision)) {
            ++failed;
        } else if (revision != 0x07) {
            ++wrong;
        }
    }
    EXPECT_EQ(peer.Answer(), "wrong 0 failed 0");
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(peer.Ask("exit"), "bye");
    boards.Close();
    host.Stop();
}

}  // namespace
}  // namespace zrx
