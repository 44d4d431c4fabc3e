// The decoders read what the builder writes, and answer "malformed" for every damaged form
// without reading a byte past what was received (run under ASan).
#include "runtime/sim_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "virtual/sim_message_builder.h"

namespace zrx {
namespace {

// The bytes in a heap block of exactly their size, so ASan sees any read beyond them.
class ExactBuffer {
  public:
    // Copies the bytes into a new block of exactly their size; for an empty message the block has
    // zero length but its pointer is still non-null, unlike the nullptr cases tried further down.
    explicit ExactBuffer(const SimBytes& bytes)
        : size_(static_cast<std::uint32_t>(bytes.size())), data_(new unsigned char[bytes.size()]) {
        // memcpy is skipped for empty input because bytes.data() may then be null, and passing
        // null to memcpy is undefined even for zero bytes.
        if (!bytes.empty()) {
            std::memcpy(data_.get(), bytes.data(), bytes.size());
        }
    }
    const void* data() const { return data_.get(); }
    // Narrowed to 32 bits, the width the decoders take for a length.
    std::uint32_t size() const { return size_; }

  private:
    std::uint32_t size_;
    std::unique_ptr<unsigned char[]> data_;
};

// Builds the exact buffer, decodes it and frees the buffer on return, so a result read afterwards
// must hold its own copies of any text or data; a result still pointing into the block would be a
// use-after-free that ASan reports.
template <typename Decoder>
auto DecodeExact(Decoder decode, const SimBytes& bytes) {
    ExactBuffer buffer(bytes);
    return decode(buffer.data(), buffer.size());
}

TEST(SimMessagesTest, EveryKindReadsBackWhatWasBuilt) {
    // Each builder call is decoded, and every field, including the header the builder fills in,
    // must come back unchanged.
    auto exception = DecodeExact(DecodeSimException, simmsg::Exception(7, 0x1234, 3));
    ASSERT_TRUE(exception);
    EXPECT_EQ(exception->header.size, kSimExceptionSize);
    EXPECT_EQ(exception->header.version, simmsg::kProtocolVersion);
    EXPECT_EQ(exception->header.id, sim::kRecvException);
    EXPECT_EQ(exception->exception, 7u);
    EXPECT_EQ(exception->sendId, 0x1234u);
    EXPECT_EQ(exception->index, 3u);

    auto open = DecodeExact(DecodeSimOpen, simmsg::Open("Sim", {10, 0, 61355, 1}, {10, 1, 2, 3}));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->header.size, kSimOpenSize);
    EXPECT_EQ(open->applicationName, "Sim");
    EXPECT_EQ(open->application.buildMajor, 61355u);
    EXPECT_EQ(open->application.buildMinor, 1u);
    EXPECT_EQ(open->simConnect.major, 10u);
    EXPECT_EQ(open->simConnect.minor, 1u);
    EXPECT_EQ(open->simConnect.buildMajor, 2u);
    EXPECT_EQ(open->simConnect.buildMinor, 3u);

    auto quit = DecodeExact(DecodeSimQuit, simmsg::Quit());
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->size, kSimQuitSize);

    auto event = DecodeExact(DecodeSimEvent, simmsg::Event(0, 42, sim::kMenuTimeout));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->groupId, 0u);
    EXPECT_EQ(event->eventId, 42u);
    EXPECT_EQ(event->data, sim::kMenuTimeout);

    auto state = DecodeExact(DecodeSimSystemState, simmsg::SystemState(5, 1, 2.5f, "Sim"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->header.size, kSimSystemStateSize);
    EXPECT_EQ(state->requestId, 5u);
    EXPECT_EQ(state->integer, 1u);
    EXPECT_EQ(state->number, 2.5f);
    EXPECT_EQ(state->text, "Sim");
}

TEST(SimMessagesTest, TaggedObjectDataCarriesIdsAndExactValues) {
    simmsg::ObjectDataFields fields;
    fields.requestId = 2;
    fields.objectId = 0;
    fields.defineId = 9;
    fields.entry = 1;
    fields.outOf = 1;
    SimBytes bytes =
        simmsg::ObjectData(fields, {simmsg::Datum::Float32(3, 118.525f),
                                    simmsg::Datum::Int32(7, -1), simmsg::Datum::Int32(1, 1)});
    // Three datums of 8 bytes each, a 4-byte id and a 4-byte value, follow the fixed part.
    ASSERT_EQ(bytes.size(), kSimObjectDataFixedSize + 3 * 8);
    auto data = DecodeExact(DecodeSimObjectData, bytes);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->requestId, 2u);
    EXPECT_EQ(data->defineId, 9u);
    // fields.flags is never set in this test, so this checks the builder's default: changed and
    // tagged.
    EXPECT_EQ(data->flags, sim::kDataRequestFlagChanged | sim::kDataRequestFlagTagged);
    EXPECT_EQ(data->entry, 1u);
    EXPECT_EQ(data->outOf, 1u);
    ASSERT_EQ(data->datumCount, 3u);
    ASSERT_EQ(data->data.size(), 3u);
    EXPECT_EQ(data->data[0].id, 3u);
    EXPECT_EQ(data->data[0].AsFloat32(), 118.525f);
    EXPECT_EQ(data->data[1].id, 7u);
    EXPECT_EQ(data->data[1].AsInt32(), -1);
    // The same four bytes read as signed -1 and as unsigned 0xFFFFFFFF.
    EXPECT_EQ(data->data[1].AsUint32(), 0xFFFFFFFFu);
    EXPECT_EQ(data->data[2].id, 1u);
    EXPECT_EQ(data->data[2].AsInt32(), 1);

    // The wire layout itself: datum id then the little-endian value, right after the count.
    EXPECT_EQ(bytes[kSimObjectDataFixedSize + 8], 7);
    EXPECT_EQ(bytes[kSimObjectDataFixedSize + 12], 0xFF);
    // The count dword sits at offset 36; its low byte holds 3.
    EXPECT_EQ(bytes[36], 3);  // datum count
}

TEST(SimMessagesTest, UntaggedObjectDataIsReadInDefinitionOrder) {
    simmsg::ObjectDataFields fields;
    // Only the changed flag, without tagged: the builder's ids of 99 are not read back, and each
    // datum gets its index in the definition as its id.
    fields.flags = sim::kDataRequestFlagChanged;
    auto data = DecodeExact(DecodeSimObjectData,
                            simmsg::ObjectData(fields, {simmsg::Datum::Int32(99, 5),
                                                        simmsg::Datum::Float32(99, 1.5f)}));
    ASSERT_TRUE(data);
    ASSERT_EQ(data->data.size(), 2u);
    EXPECT_EQ(data->data[0].id, 0u);
    EXPECT_EQ(data->data[0].AsInt32(), 5);
    EXPECT_EQ(data->data[1].id, 1u);
    EXPECT_EQ(data->data[1].AsFloat32(), 1.5f);
}

TEST(SimMessagesTest, TextFieldsStopAtTheirNulOrTheirEnd) {
    // A name exactly as long as the field leaves no room for a NUL; the extra "overflow" goes past
    // the field, and the decoder must stop at the field's end.
    std::string full(kSimOpenNameSize, 'N');
    auto open = DecodeExact(DecodeSimOpen, simmsg::Open(full + "overflow", {}, {}));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->applicationName, full);

    // An embedded NUL at index 3 ends the text, so "Stop" is not part of it.
    std::string hidden("Sim\0Stop", 8);
    auto state = DecodeExact(DecodeSimSystemState, simmsg::SystemState(1, 0, 0.0f, hidden));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text, "Sim");
    std::string longest(kSimStateTextSize, 'x');
    state = DecodeExact(DecodeSimSystemState, simmsg::SystemState(1, 0, 0.0f, longest));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text, longest);
}

struct Kind {
    const char* name;
    SimBytes message;
    // Each decoder is wrapped to answer only whether it accepted the bytes, so one loop can drive
    // every kind.
    std::function<bool(const void*, std::uint32_t)> decodes;
};

// One well-formed message per decoder; the plain header decoder is fed a quit message.
std::vector<Kind> AllKinds() {
    return {
        {"header", simmsg::Quit(),
         [](const void* m, std::uint32_t n) { return DecodeSimHeader(m, n).has_value(); }},
        {"exception", simmsg::Exception(1, 2, 3),
         [](const void* m, std::uint32_t n) { return DecodeSimException(m, n).has_value(); }},
        {"open", simmsg::Open("Sim", {1, 2, 3, 4}, {5, 6, 7, 8}),
         [](const void* m, std::uint32_t n) { return DecodeSimOpen(m, n).has_value(); }},
        {"quit", simmsg::Quit(),
         [](const void* m, std::uint32_t n) { return DecodeSimQuit(m, n).has_value(); }},
        {"event", simmsg::Event(0, 1, 2),
         [](const void* m, std::uint32_t n) { return DecodeSimEvent(m, n).has_value(); }},
        {"object data",
         simmsg::ObjectData(2, {simmsg::Datum::Float32(3, 1.0f), simmsg::Datum::Int32(4, 1)}),
         [](const void* m, std::uint32_t n) { return DecodeSimObjectData(m, n).has_value(); }},
        {"system state", simmsg::SystemState(1, 1, 0.0f, "Sim"),
         [](const void* m, std::uint32_t n) { return DecodeSimSystemState(m, n).has_value(); }},
    };
}

TEST(SimMessagesTest, EveryShorterReceptionIsMalformed) {
    for (const Kind& kind : AllKinds()) {
        SCOPED_TRACE(kind.name);
        const std::size_t full = kind.message.size();
        // Every length from 0 up to one byte short of the whole message.
        for (std::size_t length = 0; length < full; ++length) {
            SCOPED_TRACE(length);
            // The header still claims the full size, as when fewer bytes arrived.
            ExactBuffer lying(simmsg::Truncated(kind.message, length));
            EXPECT_FALSE(kind.decodes(lying.data(), lying.size()));
            // A header that agrees with the bytes, but the fields do not fit.
            if (length >= 4) {
                ExactBuffer honest(simmsg::WithDword(simmsg::Truncated(kind.message, length), 0,
                                                     static_cast<std::uint32_t>(length)));
                EXPECT_FALSE(kind.decodes(honest.data(), honest.size()));
            }
        }
        // The whole message must still decode, so the rejections above come from the cuts alone.
        ExactBuffer whole(kind.message);
        EXPECT_TRUE(kind.decodes(whole.data(), whole.size()));
        // A null pointer is refused both with a zero size and with a size that would otherwise
        // fit.
        EXPECT_FALSE(kind.decodes(nullptr, 0));
        EXPECT_FALSE(kind.decodes(nullptr, whole.size()));
    }
}

TEST(SimMessagesTest, LyingHeadersAndCountsAreMalformed) {
    for (const Kind& kind : AllKinds()) {
        SCOPED_TRACE(kind.name);
        const auto full = static_cast<std::uint32_t>(kind.message.size());
        // 0 and 11 claim less than the 12-byte header (Raw's message with 3 payload bytes is 15 in
        // total, as the last test shows); full + 1 claims one byte more than arrived; 0xFFFFFFFF
        // is the largest size, where any addition would wrap.
        for (std::uint32_t size : {0u, 11u, full + 1, 0xFFFFFFFFu}) {
            SCOPED_TRACE(size);
            ExactBuffer buffer(simmsg::WithDword(kind.message, 0, size));
            EXPECT_FALSE(kind.decodes(buffer.data(), buffer.size()));
        }
        // More bytes received than the message claims: the message is read, the rest ignored.
        SimBytes padded = kind.message;
        // The size field still holds the original length, so the 5 extra 0xEE bytes lie beyond the
        // message.
        padded.resize(padded.size() + 5, 0xEE);
        ExactBuffer buffer(padded);
        EXPECT_TRUE(kind.decodes(buffer.data(), buffer.size()));
    }

    // A message with one 8-byte datum; its count dword at offset 36 is rewritten below.
    SimBytes data = simmsg::ObjectData(2, {simmsg::Datum::Int32(1, 1)});
    // 2 claims a datum that is not there; 0x20000000 datums of 8 bytes make 2^32, which wraps to 0
    // in 32 bits and so would pass a size check done in that width; 0xFFFFFFFF is the largest
    // count.
    for (std::uint32_t count : {2u, 0x20000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(DecodeExact(DecodeSimObjectData, simmsg::WithDword(data, 36, count)));
    }
    // A count of 0 still decodes, although the one datum's bytes remain inside the message.
    EXPECT_TRUE(DecodeExact(DecodeSimObjectData, simmsg::WithDword(data, 36, 0)));
}

TEST(SimMessagesTest, AMessageOfAnotherKindIsNotDecoded) {
    // A well-formed message of another kind is refused, so each decoder checks the header id and
    // not only the size.
    EXPECT_FALSE(DecodeExact(DecodeSimEvent, simmsg::Exception(1, 2, 3)));
    EXPECT_FALSE(DecodeExact(DecodeSimException, simmsg::Event(1, 2, 3)));
    EXPECT_FALSE(DecodeExact(DecodeSimQuit, simmsg::Raw(sim::kRecvOpen, {})));
    // The header decoder takes any id; 15 is the 12-byte header plus 3 payload bytes.
    auto header = DecodeExact(DecodeSimHeader, simmsg::Raw(77, {1, 2, 3}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->id, 77u);
    EXPECT_EQ(header->size, 15u);
}

}  // namespace
}  // namespace zrx
