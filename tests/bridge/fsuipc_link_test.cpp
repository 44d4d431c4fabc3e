// The FSUIPC link against an in-process peer that carries out the request block byte for
// byte: the handshake, every result code and the block's limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/fsuipc_link.h"
#include "tests/bridge/bridge_rig.h"

namespace zrx {
namespace {

// Each test gets a fresh manual clock, an in-memory peer that takes its time from that clock, and
// a link whose third argument shows up in hex in the area names it opens (0x1F40 gives
// "FsasmLib:IPC:1F40:1").
class FsuipcLinkTest : public ::testing::Test {
  protected:
    // Drops the writes made by the handshake in Open, so a test sees only the writes it queued
    // itself.
    std::vector<FsuipcWrite> UserWrites() const { return WritesAfterHandshake(peer); }

    ManualClock clock;
    MemoryFsuipc peer{&clock};
    // Declared after peer and clock, so both are already built when the link is constructed with
    // them.
    FsuipcLink link{peer, clock, 0x1F40};
};

TEST_F(FsuipcLinkTest, OpensWithTheHandshakeAndKeepsTheSimulatorsHalf) {
    ASSERT_TRUE(link.Open()) << link.ResultText();
    EXPECT_EQ(link.LastResult(), fsuipc::kOk);
    EXPECT_STREQ(link.ResultText(), "Okay");
    // Open keeps the version words it read during the handshake, so they can be queried after it
    // returns.
    EXPECT_EQ(link.FsuipcVersion(), FsuipcMemory::kDefaultFsuipcVersion);
    EXPECT_EQ(link.SimulatorVersion(), 0x000Du);
    // One exchange: two reads and the client kit's version, which the peer keeps out of
    // its version word.
    EXPECT_EQ(peer.Exchanges(), 1);
    ASSERT_EQ(peer.Writes().size(), 1u);
    EXPECT_EQ(peer.Writes()[0].offset, 0x330Au);
    EXPECT_EQ(peer.Writes()[0].bytes, (std::vector<std::uint8_t>{0xEC, 0x03}));
    // The kit version written at 0x330A leaves the dword at 0x3308 at its default, so the
    // handshake's write does not disturb the simulator's version word.
    EXPECT_EQ(peer.Memory().PeekDword(0x3308), FsuipcMemory::kDefaultSimulatorVersion);
    // No sleep here: the handshake only sleeps between retries, and the first attempt succeeded.
    EXPECT_TRUE(clock.Sleeps().empty());

    // Open twice: refused, and the link stays open and usable.
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(link.LastResult(), fsuipc::kAlreadyOpen);
    EXPECT_TRUE(link.IsOpen());

    // A later open after a close passes the check again, under a new name.
    link.Close();
    // Close releases every area the link had opened at the peer.
    EXPECT_EQ(peer.OpenAreas(), 0);
    ASSERT_TRUE(link.Open()) << link.ResultText();
    // The number at the end of the area name goes up with each Open, so the reopened link uses
    // ":2".
    EXPECT_EQ(peer.AreaNames(),
              (std::vector<std::string>{"FsasmLib:IPC:1F40:1", "FsasmLib:IPC:1F40:2"}));
}

TEST_F(FsuipcLinkTest, WritesReachTheOffsetsInOrderAndReadsComeBack) {
    ASSERT_TRUE(link.Open());
    const std::uint8_t one[] = {0x01};
    const std::uint8_t code[] = {0x00, 0x12};
    // Write and Read only queue requests in the block; nothing reaches the peer until Process,
    // which is why `back` is checked after it.
    ASSERT_EQ(link.Write(0x0B46, 1, one), fsuipc::kOk);
    ASSERT_EQ(link.Write(0x0354, 2, code), fsuipc::kOk);
    std::uint8_t back[2] = {0, 0};
    ASSERT_EQ(link.Read(0x0354, 2, back), fsuipc::kOk);
    // One exchange carries both writes and the read in queue order, so the read sees the 00 12
    // written just before it.
    ASSERT_EQ(link.Process(), fsuipc::kOk);
    EXPECT_EQ(back[0], 0x00);
    EXPECT_EQ(back[1], 0x12);
    std::vector<FsuipcWrite> writes = UserWrites();
    ASSERT_EQ(writes.size(), 2u);
    // Describe gives the offset as four hex digits, an arrow, the bytes in hex, and the count with
    // "byte" or "bytes".
    EXPECT_EQ(writes[0].Describe(), "FSUIPC 0x0B46 \xE2\x86\x90 01 (1 byte)");
    EXPECT_EQ(writes[1].Describe(), "FSUIPC 0x0354 \xE2\x86\x90 00 12 (2 bytes)");
    // The block is empty after an exchange.
    EXPECT_EQ(link.Process(), fsuipc::kNothingToSend);
    EXPECT_STREQ(link.ResultText(), "Call cannot execute: No requests accumulated");
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(FsuipcLinkTest, NotOpenRefusesEveryCall) {
    const std::uint8_t one[] = {1};
    std::uint8_t out[1];
    // The open check comes before anything is queued, so the peer never sees an exchange.
    EXPECT_EQ(link.Write(0x0B46, 1, one), fsuipc::kNotOpen);
    EXPECT_EQ(link.Read(0x0B46, 1, out), fsuipc::kNotOpen);
    EXPECT_EQ(link.Process(), fsuipc::kNotOpen);
    EXPECT_EQ(peer.Exchanges(), 0);
}

// One way for Open to fail: a label for the trace, a setup applied to a fresh peer, and the result
// code Open must report.
struct OpenFailure {
    const char* what;
    void (*arrange)(MemoryFsuipc&);
    int code;
};

const OpenFailure kOpenFailures[] = {
    {"no window", [](MemoryFsuipc& p) { p.SetPeer(FsuipcPeer::None); }, fsuipc::kNoPeer},
    {"message", [](MemoryFsuipc& p) { p.SetRegisterFails(true); }, fsuipc::kMessageFailed},
    {"atom", [](MemoryFsuipc& p) { p.SetAreaStatus(FsuipcAreaStatus::AtomFailed); },
     fsuipc::kAtomFailed},
    {"mapping", [](MemoryFsuipc& p) { p.SetAreaStatus(FsuipcAreaStatus::MappingFailed); },
     fsuipc::kMappingFailed},
    {"view", [](MemoryFsuipc& p) { p.SetAreaStatus(FsuipcAreaStatus::ViewFailed); },
     fsuipc::kViewFailed},
    {"low version via FSUIPC", [](MemoryFsuipc& p) { p.Memory().SetFsuipcVersion(0x19980004); },
     fsuipc::kWrongVersion},
    {"low version via WideClient",
     [](MemoryFsuipc& p) {
         // The same low version as the previous entry, but seen through WideClient, so the link
         // reports a different code.
         p.SetPeer(FsuipcPeer::WideClient);
         p.Memory().SetFsuipcVersion(0x19980004);
     },
     fsuipc::kWideClientWithoutServer},
    {"not the simulator's mark",
     [](MemoryFsuipc& p) { p.Memory().SetSimulatorVersion(0xFADF000D); }, fsuipc::kWrongVersion},
    {"time-out", [](MemoryFsuipc& p) { p.SetMode(MemoryFsuipc::Mode::TimeOut); },
     fsuipc::kTimedOut},
    {"window gone", [](MemoryFsuipc& p) { p.SetMode(MemoryFsuipc::Mode::PeerGone); },
     fsuipc::kNoPeer},
    {"send failed", [](MemoryFsuipc& p) { p.SetMode(MemoryFsuipc::Mode::Fail); },
     fsuipc::kSendFailed},
    {"bad data", [](MemoryFsuipc& p) { p.SetMode(MemoryFsuipc::Mode::BadAnswer); },
     fsuipc::kBadData},
};

TEST_F(FsuipcLinkTest, EveryOpenFailureHasItsCodeAndLeavesTheLinkClosed) {
    for (const OpenFailure& failure : kOpenFailures) {
        SCOPED_TRACE(failure.what);
        // A new peer and link per case keep one case's setup out of the next; only the clock is
        // shared.
        MemoryFsuipc local(&clock);
        failure.arrange(local);
        FsuipcLink fresh(local, clock, 0x10);
        EXPECT_FALSE(fresh.Open());
        EXPECT_EQ(fresh.LastResult(), failure.code);
        EXPECT_FALSE(fresh.IsOpen());
        // Even failures found after the area was mapped leave no area open at the peer.
        EXPECT_EQ(local.OpenAreas(), 0);
    }
    EXPECT_STREQ(FsuipcResultText(fsuipc::kWrongVersion),
                 "Incorrect version of FSUIPC, or not FSUIPC");
    EXPECT_STREQ(FsuipcResultText(fsuipc::kWideClientWithoutServer),
                 "Maybe running on WideClient, but FS not running on Server, or wrong FSUIPC");
}

TEST_F(FsuipcLinkTest, HandshakeTriesFiveTimesWhileAVersionReadsZero) {
    // A simulator version of zero makes the handshake try again; after five attempts it gives up
    // with kWrongVersion.
    peer.Memory().SetSimulatorVersion(0);
    EXPECT_FALSE(link.Open());
    EXPECT_EQ(link.LastResult(), fsuipc::kWrongVersion);
    EXPECT_EQ(peer.Exchanges(), 5);
    // The first attempt writes the kit version and waits for nothing; the others wait 100 ms.
    EXPECT_EQ(peer.Writes().size(), 1u);
    // Five attempts need four waits, one of 100 ms before each retry.
    EXPECT_EQ(clock.Sleeps(), (std::vector<unsigned>{100, 100, 100, 100}));
}

TEST_F(FsuipcLinkTest, AFailedExchangeClosesTheLinkButBadDataDoesNot) {
    const std::uint8_t one[] = {1};
    ASSERT_TRUE(link.Open());
    // A bad answer is reported as kBadData but keeps the link open, unlike the time-out below.
    peer.SetMode(MemoryFsuipc::Mode::BadAnswer);
    ASSERT_EQ(link.Write(0x0B46, 1, one), fsuipc::kOk);
    EXPECT_EQ(link.Process(), fsuipc::kBadData);
    EXPECT_STREQ(link.ResultText(), "IPC request contains bad data");
    EXPECT_TRUE(link.IsOpen());

    peer.SetMode(MemoryFsuipc::Mode::TimeOut);
    ASSERT_EQ(link.Write(0x0B46, 1, one), fsuipc::kOk);
    EXPECT_EQ(link.Process(), fsuipc::kTimedOut);
    EXPECT_STREQ(link.ResultText(), "IPC timed out all retries");
    // A timed-out exchange closes the link and releases its area, so the caller must Open again
    // before the next request.
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(peer.OpenAreas(), 0);
}

TEST_F(FsuipcLinkTest, ARequestPastTheBlockIsRefusedAndChangesNothing) {
    ASSERT_TRUE(link.Open());
    // The big write takes its header plus these bytes, leaving 16 bytes of request space.
    std::vector<std::uint8_t> big(fsuipc::kRequestSpace - fsuipc::kWriteHeaderSize - 16, 0xAB);
    ASSERT_EQ(link.Write(0x4000, static_cast<std::uint32_t>(big.size()), big.data()), fsuipc::kOk);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    // 16 bytes are left: a write of 4 bytes needs exactly that.
    EXPECT_EQ(link.Write(0x0B46, 5, bytes), fsuipc::kBlockFull);
    EXPECT_STREQ(link.ResultText(),
                 "Read or Write request cannot be added, memory for Process is full");
    // A length of 0xFFFFFFFF is refused as full too, not accepted through a size sum that wraps
    // around.
    EXPECT_EQ(link.Write(0x0B46, 0xFFFFFFFFu, bytes), fsuipc::kBlockFull);
    // The refused requests changed nothing, so the exact fit still succeeds after them.
    EXPECT_EQ(link.Write(0x0B46, 4, bytes), fsuipc::kOk);
    ASSERT_EQ(link.Process(), fsuipc::kOk);
    std::vector<FsuipcWrite> writes = UserWrites();
    ASSERT_EQ(writes.size(), 2u);
    // Index 0 is the big write; the 4-byte write follows it in queue order.
    EXPECT_EQ(writes[1].offset, 0x0B46u);
    EXPECT_EQ(writes[1].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// Codes past the table (16) or below it (-1) both fall back to "Unknown error".
TEST(FsuipcResultTextTest, EveryCodeHasItsTextAndOthersAreUnknown) {
    EXPECT_STREQ(FsuipcResultText(0), "Okay");
    EXPECT_STREQ(FsuipcResultText(2), "Cannot link to FSUIPC or WideClient");
    EXPECT_STREQ(FsuipcResultText(8), "Flight Simulator is not version requested");
    EXPECT_STREQ(FsuipcResultText(15),
                 "Read or Write request cannot be added, memory for Process is full");
    EXPECT_STREQ(FsuipcResultText(16), "Unknown error");
    EXPECT_STREQ(FsuipcResultText(-1), "Unknown error");
}

}  // namespace
}  // namespace zrx
