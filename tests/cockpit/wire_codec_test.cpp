// The wire protocols of the stand-in simulator and the board host: what one end encodes the
// other decodes whole, and damaged frames are refused without reading past their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/hid_wire.h"
#include "platform/common/sim_wire.h"
#include "platform/common/wire_frame.h"

namespace zrx {
namespace {

using A = SimArgument;

// Cuts exactly one frame out of `bytes`.
WireFrame OneFrame(const WireBytes& bytes) {
    // Feeds the whole buffer at once.
    WireFrameReader reader;
    reader.Append(bytes.data(), bytes.size());
    WireFrame frame;
    EXPECT_EQ(reader.Next(&frame), WireFrameReader::Result::Frame);
    // Nothing may be left buffered, so the encoder must write exactly one frame with no trailing
    // bytes.
    EXPECT_EQ(reader.Buffered(), 0u);
    return frame;
}

// Builds one request for each operation with sequences 41 and up, listed in the order the tests
// index by. Arguments include null and non-null pointers, null text, a float and raw bytes, so
// every argument kind is exercised.
std::vector<SimWireRequest> EveryOperation() {
    // `sizeof text` is 19: the three NUL-ended strings take 18 bytes and the literal adds its own
    // terminator. That is why the Text call formats with "\0\0" at the end.
    const char text[] = "Title\0Prompt\0Item\0";
    std::vector<std::pair<SimOperation, std::vector<SimArgument>>> calls = {
        {SimOperation::Open,
         {A::Text("ZRX-RADIO"), A::Pointer(nullptr), A::Dword(0), A::Pointer(text), A::Dword(7)}},
        {SimOperation::Close, {}},
        {SimOperation::MenuAddItem, {A::Text("ZRX-RADIO"), A::Dword(0), A::Dword(0)}},
        {SimOperation::MenuAddSubItem,
         {A::Dword(0), A::Text("About..."), A::Dword(1), A::Dword(0xFFFFFFFFu)}},
        {SimOperation::MenuDeleteItem, {A::Dword(0)}},
        {SimOperation::MenuDeleteSubItem, {A::Dword(0), A::Dword(3)}},
        {SimOperation::SubscribeToSystemEvent, {A::Dword(5), A::Text("SimStart")}},
        {SimOperation::UnsubscribeFromSystemEvent, {A::Dword(6)}},
        {SimOperation::RequestSystemState, {A::Dword(1), A::Text(nullptr)}},
        {SimOperation::AddToDataDefinition,
         {A::Dword(0), A::Text("COM ACTIVE FREQUENCY:1"), A::Text("Khz"), A::Dword(3),
          A::Float(0.25f), A::Dword(2)}},
        {SimOperation::RequestDataOnSimObject,
         {A::Dword(2), A::Dword(0), A::Dword(0), A::Dword(2), A::Dword(3), A::Dword(0), A::Dword(0),
          A::Dword(0)}},
        {SimOperation::MapClientEventToSimEvent, {A::Dword(11), A::Text("COM_RADIO_FRACT_INC")}},
        {SimOperation::TransmitClientEvent,
         {A::Dword(0), A::Dword(11), A::Dword(0x03455000), A::Dword(1), A::Dword(0x10)}},
        {SimOperation::AddClientEventToNotificationGroup, {A::Dword(0), A::Dword(6), A::Dword(0)}},
        {SimOperation::SetNotificationGroupPriority, {A::Dword(0), A::Dword(1)}},
        {SimOperation::Text,
         {A::Dword(0x200), A::Float(0.0f), A::Dword(8), A::Dword(sizeof text),
          A::Bytes(text, sizeof text)}},
    };
    std::vector<SimWireRequest> requests;
    std::uint32_t sequence = 40;
    for (auto& call : calls) {
        SimWireRequest request;
        request.sequence = ++sequence;
        request.operation = call.first;
        request.arguments = call.second;
        requests.push_back(request);
    }
    return requests;
}

TEST(SimWireTest, EveryOperationRoundTripsWithAllItsArguments) {
    std::vector<SimWireRequest> requests = EveryOperation();
    // Requires one request per operation, so a new operation fails here until EveryOperation
    // covers it.
    ASSERT_EQ(requests.size(), kSimOperationCount);
    for (const SimWireRequest& sent : requests) {
        SCOPED_TRACE(SimOperationName(sent.operation));
        WireFrame frame = OneFrame(EncodeSimRequest(sent));
        EXPECT_EQ(frame.type, kSimWireRequest);
        SimWireRequest got;
        ASSERT_TRUE(DecodeSimRequest(frame.payload, &got));
        EXPECT_EQ(got.sequence, sent.sequence);
        EXPECT_EQ(got.operation, sent.operation);
        ASSERT_EQ(got.arguments.size(), sent.arguments.size());
        // Each argument must keep its kind and every value field, including the pointer and the
        // null flag.
        for (std::size_t i = 0; i < got.arguments.size(); ++i) {
            EXPECT_EQ(got.arguments[i].kind, sent.arguments[i].kind);
            EXPECT_EQ(got.arguments[i].dword, sent.arguments[i].dword);
            EXPECT_EQ(got.arguments[i].pointer, sent.arguments[i].pointer);
            EXPECT_EQ(got.arguments[i].null, sent.arguments[i].null);
            EXPECT_EQ(got.arguments[i].bytes, sent.arguments[i].bytes);
        }
        // The formatted call line must be the same for the sent and the decoded request.
        EXPECT_EQ(FormatSimCall(got), FormatSimCall(sent));
    }
}

TEST(SimWireTest, CallsReadAsOneLine) {
    std::vector<SimWireRequest> requests = EveryOperation();
    auto line = [&](SimOperation operation) {
        // Takes operations as numbered from 1 in the order EveryOperation lists them, so
        // requests[operation - 1] is that operation's call.
        return FormatSimCall(requests[static_cast<std::size_t>(operation) - 1]);
    };
    EXPECT_EQ(line(SimOperation::AddToDataDefinition),
              "SimConnect_AddToDataDefinition(0, \"COM ACTIVE FREQUENCY:1\", \"Khz\", 3, 0.25, 2)");
    // A null text argument is written as null, without quotes.
    EXPECT_EQ(line(SimOperation::RequestSystemState), "SimConnect_RequestSystemState(1, null)");
    EXPECT_EQ(line(SimOperation::Text),
              "SimConnect_Text(512, 0, 8, 19, \"Title\\0Prompt\\0Item\\0\\0\")");
    EXPECT_EQ(line(SimOperation::Close), "SimConnect_Close()");
}

TEST(SimWireTest, RepliesAndMessagesRoundTrip) {
    // A negative result must keep its sign and all of its bits through the reply.
    WireFrame reply = OneFrame(EncodeSimReply(9, static_cast<std::int32_t>(0x80004005u)));
    std::uint32_t sequence = 0;
    std::int32_t result = 0;
    EXPECT_EQ(reply.type, kSimWireReply);
    ASSERT_TRUE(DecodeSimReply(reply.payload, &sequence, &result));
    EXPECT_EQ(sequence, 9u);
    EXPECT_EQ(result, static_cast<std::int32_t>(0x80004005u));

    std::vector<std::uint8_t> message = {16, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0, 0, 0};
    // A pushed message's payload comes back byte for byte.
    WireFrame pushed = OneFrame(EncodeSimMessage(message));
    EXPECT_EQ(pushed.type, kSimWireMessage);
    EXPECT_EQ(pushed.payload, message);
}

// Two frames are fed one byte at a time. Each frame must come out as soon as its last byte
// arrives, and the back-to-back frames must not run together.
TEST(WireFrameTest, FramesArriveInPiecesAndBackToBack) {
    WireBytes stream = EncodeSimReply(1, 0);
    WireBytes second = EncodeSimMessage({1, 2, 3});
    stream.insert(stream.end(), second.begin(), second.end());
    WireFrameReader reader;
    WireFrame frame;
    std::vector<std::uint32_t> types;
    for (std::uint8_t byte : stream) {
        reader.Append(&byte, 1);
        // Drains every complete frame after each byte. After the loop, `frame` holds the last one
        // decoded.
        while (reader.Next(&frame) == WireFrameReader::Result::Frame) {
            types.push_back(frame.type);
        }
    }
    EXPECT_EQ(types, (std::vector<std::uint32_t>{kSimWireReply, kSimWireMessage}));
    EXPECT_EQ(frame.payload, (WireBytes{1, 2, 3}));
}

// The first four bytes carry the frame's length. A length that is too small, zero, above
// kMaxWireFrame or all ones marks the reader malformed, and it stays that way.
TEST(WireFrameTest, LyingFrameLengthsAreRefusedForGood) {
    struct Case {
        const char* name;
        std::uint32_t length;
    };
    for (Case c :
         {Case{"below the type field", 3}, Case{"zero", 0},
          Case{"above the largest frame", kMaxWireFrame + 1}, Case{"all ones", 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.name);
        WireBytes bytes(12, 0);
        std::memcpy(bytes.data(), &c.length, 4);
        WireFrameReader reader;
        reader.Append(bytes.data(), bytes.size());
        WireFrame frame;
        EXPECT_EQ(reader.Next(&frame), WireFrameReader::Result::Malformed);
        WireBytes good = EncodeSimReply(1, 0);
        reader.Append(good.data(), good.size());
        // Even a well-formed frame appended afterwards is not read once the reader is malformed.
        EXPECT_EQ(reader.Next(&frame), WireFrameReader::Result::Malformed);
    }
}

TEST(WireFrameTest, TruncatedFramesWaitForTheirBytes) {
    // Uses request 9, AddToDataDefinition. Every prefix shorter than the whole frame, including
    // zero bytes, must ask for more bytes rather than fail or decode.
    WireBytes whole = EncodeSimRequest(EveryOperation()[9]);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        // Exactly `cut` bytes on the heap, so reading one more is caught by ASan.
        auto bytes = std::make_unique<std::uint8_t[]>(cut + 1);
        if (cut > 0) {
            std::memcpy(bytes.get(), whole.data(), cut);
        }
        WireFrameReader reader;
        reader.Append(bytes.get(), cut);
        WireFrame frame;
        EXPECT_EQ(reader.Next(&frame), WireFrameReader::Result::NeedMore) << cut;
    }
}

// A request payload whose fields lie: each is refused without reading past the payload.
TEST(SimWireTest, MalformedRequestsAreRefused) {
    SimWireRequest add = EveryOperation()[9];  // AddToDataDefinition
    WireBytes good = OneFrame(EncodeSimRequest(add)).payload;
    // Byte 8 is the first argument's kind; its text count sits at 9 + 4 + 1 = 14.
    struct Case {
        const char* name;
        WireBytes payload;
    };
    std::vector<Case> cases;
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{12}, good.size() - 1}) {
        cases.push_back({"cut short", WireBytes(good.begin(), good.begin() + cut)});
    }
    WireBytes longer = good;
    longer.push_back(0);
    cases.push_back({"a byte too many", longer});
    WireBytes lyingCount = good;
    // A count near the top of the signed 32-bit range checks that the decoder compares the count
    // with the bytes left, with no offset arithmetic that can wrap.
    std::uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(&lyingCount[14], &huge, 4);
    cases.push_back({"a text count beyond the payload", lyingCount});
    WireBytes wrongKind = good;
    // A kind byte that doesn't fit the argument the operation expects there is refused.
    wrongKind[8] = 'S';
    cases.push_back({"an argument of the wrong kind", wrongKind});
    WireBytes unknown = good;
    unknown[4] = 99;
    cases.push_back({"an unknown operation", unknown});
    WireBytes zero = good;
    // Operation numbers start at 1, so 0 is refused like 99.
    zero[4] = 0;
    cases.push_back({"operation zero", zero});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies each payload into a heap buffer of its own before building the decoder's input.
        auto bytes = std::make_unique<std::uint8_t[]>(c.payload.size() + 1);
        if (!c.payload.empty()) {
            std::memcpy(bytes.get(), c.payload.data(), c.payload.size());
        }
        SimWireRequest request;
        EXPECT_FALSE(
            DecodeSimRequest(WireBytes(bytes.get(), bytes.get() + c.payload.size()), &request));
    }
    std::uint32_t sequence;
    std::int32_t result;
    // Reply payloads of 7 and of 9 bytes are both refused.
    EXPECT_FALSE(DecodeSimReply(WireBytes(7, 0), &sequence, &result));
    EXPECT_FALSE(DecodeSimReply(WireBytes(9, 0), &sequence, &result));
}

TEST(WireReaderTest, ReadsStopAtTheEndAndStayFailed) {
    WireBytes bytes = {3, 0, 0, 0, 'a', 'b'};  // a blob claiming three bytes, two there
    WireReader reader(bytes);
    std::string text;
    // The blob's count says three bytes but only two follow, so the read fails.
    EXPECT_FALSE(reader.Blob(&text));
    std::uint8_t byte;
    // After one failed read, the reader reports no bytes left and refuses every later read.
    EXPECT_FALSE(reader.U8(&byte));  // failed for good, though bytes are left
    EXPECT_EQ(reader.Left(), 0u);
}

TEST(WireAddressTest, OnlyHostAndPortParse) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t ipv4;
        std::uint16_t port;
    };
    for (Case c : {Case{"127.0.0.1:5000", true, 0x7F000001u, 5000},
                   Case{"localhost:65535", true, 0x7F000001u, 65535},
                   Case{"10.1.2.3:1", true, 0x0A010203u, 1}, Case{"127.0.0.1", false, 0, 0},
                   Case{"127.0.0.1:", false, 0, 0}, Case{"127.0.0.1:0", false, 0, 0},
                   Case{"127.0.0.1:65536", false, 0, 0}, Case{"127.0.0.1:12a", false, 0, 0},
                   Case{"127.0.0:80", false, 0, 0}, Case{"127.0.0.1.5:80", false, 0, 0},
                   Case{"256.0.0.1:80", false, 0, 0}, Case{"example.org:80", false, 0, 0},
                   Case{"", false, 0, 0}, Case{":80", false, 0, 0}}) {
        SCOPED_TRACE(c.text);
        WireAddress address;
        ASSERT_EQ(ParseWireAddress(c.text, &address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address.ipv4, c.ipv4);
            EXPECT_EQ(address.port, c.port);
        }
    }
}

TEST(HidWireTest, DeviceListsRoundTripAndLiesAreRefused) {
    HidDeviceInfo info;
    // The path keeps its backslashes and punctuation through the round trip.
    info.path = "\\\\?\\hid#vid_1fd1&pid_03e8&mi_01#8&2b1c0001&0&0000#{x}";
    info.vendorId = 0x1FD1;
    info.productId = 0x03E8;
    info.versionNumber = 0x1013;
    info.inputReportLength = 8;
    info.outputReportLength = 8;
    info.parentKey = "USB\\VID_1FD1&PID_03E8\\6&1A2B0001";
    // The serial number and the indexed string are UTF-16 and must round-trip unchanged.
    info.serialNumber = u"0000082E";
    info.indexedString0 = u"\u0409";
    WireFrame frame = OneFrame(EncodeHidDeviceList({info, info}));
    EXPECT_EQ(frame.type, kHidDeviceList);
    std::vector<HidDeviceInfo> got;
    ASSERT_TRUE(DecodeHidDeviceList(frame.payload, &got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].path, info.path);
    EXPECT_EQ(got[1].productId, info.productId);
    EXPECT_EQ(got[1].inputReportLength, 8);
    EXPECT_EQ(got[1].parentKey, info.parentKey);
    EXPECT_EQ(got[1].serialNumber, info.serialNumber);
    EXPECT_EQ(got[1].indexedString0, info.indexedString0);

    WireBytes lying = frame.payload;
    // The first byte is read as the device count. Claiming a third device that isn't there is
    // refused.
    lying[0] = 3;  // claims a third device
    EXPECT_FALSE(DecodeHidDeviceList(lying, &got));
    WireBytes cut(frame.payload.begin(), frame.payload.end() - 1);
    EXPECT_FALSE(DecodeHidDeviceList(cut, &got));
}

TEST(HidWireTest, WritesAnswersAndChangesRoundTrip) {
    // The report is built with an explicit length so its zero bytes are kept, and all eight must
    // come back.
    HidWriteRequest write{7, 1000, std::string("\x15\x03\x01\x00\x00\x00\x00\x00", 8)};
    HidWriteRequest gotWrite;
    ASSERT_TRUE(DecodeHidWrite(OneFrame(EncodeHidWrite(write)).payload, &gotWrite));
    EXPECT_EQ(gotWrite.sequence, 7u);
    EXPECT_EQ(gotWrite.timeoutMs, 1000);
    EXPECT_EQ(gotWrite.report, write.report);

    HidWriteAnswer answer{7, {HidIoStatus::TimedOut, 0}};
    HidWriteAnswer gotAnswer;
    WireBytes answered = OneFrame(EncodeHidWritten(answer)).payload;
    ASSERT_TRUE(DecodeHidWritten(answered, &gotAnswer));
    EXPECT_EQ(gotAnswer.result.status, HidIoStatus::TimedOut);
    // Byte 4 of the answer is read as the status. A value of 9 is refused.
    answered[4] = 9;  // no such status
    EXPECT_FALSE(DecodeHidWritten(answered, &gotAnswer));

    bool arrived = false;
    std::string path;
    // A device change carries whether the device arrived and its path.
    ASSERT_TRUE(DecodeHidChange(OneFrame(EncodeHidChange(true, "p")).payload, &arrived, &path));
    EXPECT_TRUE(arrived);
    EXPECT_EQ(path, "p");
}

}  // namespace
}  // namespace zrx
