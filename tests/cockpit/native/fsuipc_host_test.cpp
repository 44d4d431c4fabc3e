// zrx-sim's FSUIPC: request blocks carried out from the wire, and every way the commands
// make it fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cockpit/fsuipc_host.h"
#include "platform/common/fsuipc_wire.h"
#include "platform/fsuipc.h"

namespace zrx {
namespace cockpit {
namespace {

class FsuipcHostTest : public ::testing::Test {
  protected:
    // The host's first callback collects its lines into record; the second is left null.
    FsuipcHostTest() : host({[this](const std::string& l) { record.push_back(l); }, nullptr}) {}

    // One exchange of a block holding a one-byte write to 0x0B46 and a read of 0x3304.
    std::optional<FsuipcWireAnswer> Exchange(std::uint32_t sequence) {
        // The area is fsuipc::kAreaSize zero bytes with the block copied over its start, so
        // everything after the block stays zero.
        std::string area(fsuipc::kAreaSize, '\0');
        const unsigned char block[] = {2, 0, 0, 0, 0x46, 0x0B, 0, 0, 1, 0, 0, 0, 7,
                                       1, 0, 0, 0, 0x04, 0x33, 0, 0, 4, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0};
        area.replace(0, sizeof block, reinterpret_cast<const char*>(block), sizeof block);
        WireFrame frame;
        frame.type = kFsuipcWireExchange;
        WireBytes bytes = EncodeFsuipcExchange({sequence, "FsasmLib:IPC:10:1", area});
        // The first 8 bytes of the encoding are left out of the frame's payload; the reply is
        // likewise decoded from byte 8 on.
        frame.payload.assign(bytes.begin() + 8, bytes.end());
        // malformed starts true, so the check after Handle shows that Handle cleared it.
        bool malformed = true;
        std::optional<WireBytes> reply = host.Handle(frame, 0, &malformed);
        EXPECT_FALSE(malformed);
        // No reply at all is how the "timeout" command shows up, and it becomes nullopt here.
        if (!reply) {
            return std::nullopt;
        }
        FsuipcWireAnswer answer;
        EXPECT_TRUE(DecodeFsuipcAnswer(WireBytes(reply->begin() + 8, reply->end()), &answer));
        return answer;
    }
    std::uint32_t Peer() {
        bool malformed = true;
        std::optional<WireBytes> reply = host.Handle({kFsuipcWireFind, {}}, 0, &malformed);
        // peer starts at 99, so a reply that fails to decode leaves a value that matches none of
        // the expected peers.
        std::uint32_t peer = 99;
        EXPECT_TRUE(reply && DecodeFsuipcPeer(WireBytes(reply->begin() + 8, reply->end()), &peer));
        return peer;
    }

    std::vector<std::string> record;
    FsuipcHost host;
    // Command writes its complaint into error when it refuses a command.
    std::string error;
};

TEST_F(FsuipcHostTest, CarriesOutTheBlockAndTellsTheWrite) {
    EXPECT_EQ(Peer(), kFsuipcWireFsuipc);
    std::optional<FsuipcWireAnswer> answer = Exchange(5);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->sequence, 5u);
    EXPECT_EQ(answer->status, kFsuipcWireAnswered);
    // A carried-out block answers 1; under "baddata" the answer is 0.
    EXPECT_EQ(answer->answer, 1u);
    // The read's four bytes follow its 16-byte header, after the 13-byte write.
    EXPECT_EQ(answer->area.substr(13 + 16, 4), std::string("\x00\x50\x97\x40", 4));
    EXPECT_EQ(host.Writes(), (std::vector<std::string>{"FSUIPC 0x0B46 \xE2\x86\x90 07 (1 byte)"}));
}

TEST_F(FsuipcHostTest, CommandsMakeItVanishRefuseStayMuteOrAnswerBadData) {
    ASSERT_TRUE(host.Command("wideclient", &error));
    EXPECT_EQ(Peer(), kFsuipcWireWideClient);
    ASSERT_TRUE(host.Command("off", &error));
    EXPECT_EQ(Peer(), kFsuipcWireNoPeer);
    // With "off", the exchange is still answered, but with the window-gone status.
    EXPECT_EQ(Exchange(1)->status, kFsuipcWireWindowGone);
    ASSERT_TRUE(host.Command("refuse", &error));
    EXPECT_EQ(Exchange(2)->status, kFsuipcWireUndelivered);
    ASSERT_TRUE(host.Command("timeout", &error));
    // With "timeout", Handle gives no reply, so Exchange returns nullopt.
    EXPECT_FALSE(Exchange(3));
    ASSERT_TRUE(host.Command("baddata", &error));
    EXPECT_EQ(Exchange(4)->answer, 0u);
    // None of the failed exchanges counted as a write.
    EXPECT_TRUE(host.Writes().empty());
    ASSERT_TRUE(host.Command("on", &error));
    ASSERT_TRUE(host.Command("version 0x19980004", &error));
    // The read now returns the set version in little-endian order: 0x19980004 becomes the bytes 04
    // 00 98 19.
    EXPECT_EQ(Exchange(5)->area.substr(13 + 16, 4), std::string("\x04\x00\x98\x19", 4));
    EXPECT_FALSE(host.Command("version", &error));
    EXPECT_FALSE(host.Command("sideways", &error));
    // A refused command's error names the "fsuipc on" form.
    EXPECT_NE(error.find("fsuipc on"), std::string::npos);
}

}  // namespace
}  // namespace cockpit
}  // namespace zrx
