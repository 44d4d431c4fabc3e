// The window-messaging wire protocol: requests and replies decode as encoded, and damaged
// payloads are refused.
#include <gtest/gtest.h>

#include "platform/common/window_wire.h"

namespace zrx {
namespace {

// Checks the window-messaging protocol by encoding each request or reply and cutting it back out
// of the stream. OnlyFrame expects exactly one whole frame, and the decoded fields must then match
// the ones that were sent. The damage cases edit single payload bytes: byte 4 holds a request's
// operation or a reply's status, and byte 8 is part of the request's text count. Every payload
// that is one byte short or long, names an unknown operation or status, or has a count running
// past its end must be refused.
WireFrame OnlyFrame(const WireBytes& bytes) {
    WireFrameReader reader;
    reader.Append(bytes.data(), bytes.size());
    WireFrame frame;
    EXPECT_EQ(reader.Next(&frame), WireFrameReader::Result::Frame);
    return frame;
}

TEST(WindowWireTest, RequestsAndRepliesRoundTrip) {
    WindowWireRequest request;
    request.sequence = 7;
    request.operation = WindowOperation::Send;
    request.text = "TCP_CLIENT";
    request.title = "";
    request.window = 0x1234567890ull;
    request.number = 0xC001;
    request.wParam = 0xC000;
    // An all-ones lParam checks that all 64 bits survive the round trip.
    request.lParam = 0xFFFFFFFFFFFFFFFFull;
    request.timeoutMs = 3000;
    const WireFrame frame = OnlyFrame(EncodeWindowRequest(request));
    EXPECT_EQ(frame.type, kWindowWireRequest);
    WindowWireRequest decoded;
    ASSERT_TRUE(DecodeWindowRequest(frame.payload, &decoded));
    EXPECT_EQ(decoded.sequence, 7u);
    EXPECT_EQ(decoded.operation, WindowOperation::Send);
    EXPECT_EQ(decoded.text, "TCP_CLIENT");
    EXPECT_EQ(decoded.window, request.window);
    EXPECT_EQ(decoded.number, 0xC001u);
    EXPECT_EQ(decoded.wParam, 0xC000u);
    EXPECT_EQ(decoded.lParam, request.lParam);
    EXPECT_EQ(decoded.timeoutMs, 3000u);

    // Both status values are checked, so a reply of false must not decode as true.
    for (bool ok : {true, false}) {
        const WireFrame reply = OnlyFrame(EncodeWindowReply({9, ok, 0xC002}));
        EXPECT_EQ(reply.type, kWindowWireReply);
        WindowWireReply back;
        ASSERT_TRUE(DecodeWindowReply(reply.payload, &back));
        EXPECT_EQ(back.sequence, 9u);
        EXPECT_EQ(back.ok, ok);
        EXPECT_EQ(back.value, 0xC002u);
    }
}

TEST(WindowWireTest, DamagedPayloadsAreRefused) {
    WindowWireRequest request;
    request.operation = WindowOperation::AddAtom;
    request.text = "XPNDR_IDENT=1";
    const WireBytes good = OnlyFrame(EncodeWindowRequest(request)).payload;
    WindowWireRequest decoded;
    ASSERT_TRUE(DecodeWindowRequest(good, &decoded));

    WireBytes shortened(good.begin(), good.end() - 1);
    EXPECT_FALSE(DecodeWindowRequest(shortened, &decoded));
    WireBytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(DecodeWindowRequest(longer, &decoded));
    // Operation values 0 and 6 are refused, while Send and AddAtom decode.
    for (std::uint8_t operation : {0, 6}) {
        WireBytes unknown = good;
        unknown[4] = operation;
        EXPECT_FALSE(DecodeWindowRequest(unknown, &decoded)) << int(operation);
    }
    // A text count that runs past the payload.
    WireBytes lying = good;
    lying[8] = 0xFF;
    EXPECT_FALSE(DecodeWindowRequest(lying, &decoded));

    WireBytes reply = OnlyFrame(EncodeWindowReply({1, true, 2})).payload;
    reply[4] = 2;  // no such status
    WindowWireReply back;
    EXPECT_FALSE(DecodeWindowReply(reply, &back));
    // Fifteen zero bytes don't form a valid reply.
    EXPECT_FALSE(DecodeWindowReply(WireBytes(15, 0), &back));
}

}  // namespace
}  // namespace zrx
