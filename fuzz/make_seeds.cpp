// Writes the seed corpora of sim_dispatch and board_reports from the message builders the tests
// use: a flight of each program as the simulator would send it, and damaged variants (sizes
// that lie, counts that lie, texts without terminators).
//   zrx_fuzz_seeds <fuzz/corpus folder>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "multiradio/multiradio_types.h"
#include "radio/radio_types.h"
#include "transponder/transponder_types.h"
#include "virtual/sim_message_builder.h"

namespace zrx {
namespace {

using fuzz::Record;
using simmsg::Datum;

constexpr std::uint8_t kRadio = 0;
constexpr std::uint8_t kMultiRadio = 1;
constexpr std::uint8_t kTransponder = 2;
constexpr std::uint8_t kRelay = 3;
constexpr std::uint8_t kTwoPanels = 2 << 2;
constexpr std::uint8_t kConfigured = 0x10;
constexpr std::size_t kDatumCountOffset = 36;

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

Record Event(std::uint32_t eventId, std::uint32_t data = 0) {
    return simmsg::Event(0, eventId, data);
}
Record Data(const std::vector<Datum>& data) {
    return simmsg::ObjectData(2, data);
}
Record SimRunning() {
    return simmsg::SystemState(1, 1, 0.0f, "");
}

// Damaged forms of a message, each alone after the messages that switch the panels on.
std::vector<Record> Damaged(const Record& message) {
    return {
        simmsg::Truncated(message, message.size() / 2),
        simmsg::WithDword(message, 0, static_cast<std::uint32_t>(message.size() + 64)),
        simmsg::WithDword(message, 0, 11),
        simmsg::WithDword(message, kDatumCountOffset, 0xFFFFFFFFu),
        simmsg::WithDword(message, kDatumCountOffset, 1000),
    };
}

struct Seed {
    std::string name;
    std::uint8_t selector;
    std::vector<Record> messages;
};

std::vector<Seed> DispatchSeeds() {
    std::vector<Seed> seeds;
    const Record lightsOn = Data({Datum::Int32(0, 1), Datum::Int32(1, 1)});

    const Record radioFrequencies = Data(
        {Datum::Float32(2, 118000.0f), Datum::Float32(3, 121500.0f), Datum::Float32(6, 110500.0f),
         Datum::Float32(7, 113900.0f), Datum::Float32(10, 350.0f), Datum::Float32(11, 1750.0f),
         Datum::Float32(12, 890.5f), Datum::Float32(99, 1.0f)});
    seeds.push_back(
        {"radio_flight",
         kRadio | kTwoPanels | kConfigured,
         {Event(radio_id::kSimStart), lightsOn, radioFrequencies, Event(radio_id::kMenuAbout),
          Data({Datum::Int32(0, 0)}), Event(radio_id::kSimStop)}});
    seeds.push_back(
        {"radio_menus",
         kRadio | kTwoPanels,
         {SimRunning(), Event(radio_id::kConfigMenu, 1), Event(radio_id::kConfigMenu, 0),
          Event(radio_id::kMenuReset), Event(radio_id::kResetMenu, 0), Event(radio_id::kMenuReload),
          Event(radio_id::kTextShown)}});
    int damage = 0;
    for (const Record& damaged : Damaged(radioFrequencies)) {
        seeds.push_back({"radio_damaged_" + std::to_string(damage++),
                         kRadio | kTwoPanels | kConfigured,
                         {Event(radio_id::kSimStart), lightsOn, damaged}});
    }
    // An untagged reply, a reply to another request, a state text without its NUL.
    simmsg::ObjectDataFields untagged;
    untagged.requestId = 2;
    untagged.flags = sim::kDataRequestFlagChanged;
    seeds.push_back(
        {"radio_odd_replies",
         kRadio | kTwoPanels | kConfigured,
         {simmsg::SystemState(1, 1, 0.0f, std::string(300, 'S')),
          simmsg::ObjectData(untagged, {Datum::Int32(0, 1), Datum::Int32(1, 1)}),
          simmsg::ObjectData(7, {Datum::Int32(0, 1)}), lightsOn, simmsg::Exception(3, 1, 2),
          simmsg::Open(std::string(300, 'N'), {1, 2, 3, 4}, {5, 6, 7, 8}),
          simmsg::Raw(99, {1, 2, 3})}});

    seeds.push_back({"multiradio_flight",
                     kMultiRadio | kTwoPanels | kConfigured,
                     {Event(multiradio::id::kSimStart), lightsOn,
                      Data({Datum::Float32(2, 118000.0f), Datum::Float32(3, 121500.0f),
                            Datum::Float32(4, 124850.0f), Datum::Float32(5, 133000.0f)}),
                      Event(multiradio::id::kMenuAbout), Event(multiradio::id::kMenuReload),
                      Event(multiradio::id::kSimStop)}});
    seeds.push_back({"multiradio_unconfigured",
                     kMultiRadio | kTwoPanels,
                     {SimRunning(), lightsOn, Event(multiradio::id::kTextShown)}});

    const Record transponderData =
        Data({Datum::Int32(3, 1), Datum::Float32(2, static_cast<float>(0x7000))});
    seeds.push_back({"transponder_flight",
                     kTransponder | kTwoPanels,
                     {Event(xpndr_id::kSimStart), lightsOn, transponderData,
                      Event(xpndr_id::kMode, xpndr_mode::kTaRa),
                      Event(xpndr_id::kPosition, xpndr_position::kRight),
                      Event(xpndr_id::kStatus, xpndr_status::kOn),
                      Event(xpndr_id::kIdent, xpndr_ident::kPressed),
                      Event(xpndr_id::kIdent, xpndr_ident::kReleased), Event(xpndr_id::kMenuAbout),
                      Event(xpndr_id::kSimStop)}});
    damage = 0;
    for (const Record& damaged : Damaged(transponderData)) {
        seeds.push_back({"transponder_damaged_" + std::to_string(damage++),
                         kTransponder | kTwoPanels,
                         {Event(xpndr_id::kSimStart), lightsOn, damaged}});
    }

    // The relay's ids (bridge/bridge_program.h): 3 SimStart, 6 mode, 9 ident, 1 About,
    // 11 change configuration, 10 a chosen line.
    seeds.push_back({"relay_flight",
                     kRelay,
                     {Event(3), Event(6, 3), Event(9, 1), Event(9, 0), Event(6, 77), Event(1),
                      Event(11), Event(10, 1), Event(6, 3)}});
    seeds.push_back({"relay_state",
                     kRelay,
                     {simmsg::SystemState(0, 1, 0.0f, std::string(260, 'x')),
                      simmsg::Truncated(Event(6, 3), 20), Event(7, 2), Event(8, 3)}});
    return seeds;
}

// Board reports: a control byte (bit 0 interface, bit 1 an answer to the output report whose id
// is in bits 2-7) and the report.
Record Report(bool answer, std::uint8_t answers, std::vector<std::uint8_t> bytes) {
    Record record{static_cast<std::uint8_t>(0x01 | (answer ? 0x02 : 0) | answers << 2)};
    record.insert(record.end(), bytes.begin(), bytes.end());
    return record;
}
Record AtOnce(std::vector<std::uint8_t> bytes) {
    return Report(false, 0, std::move(bytes));
}
// An EEPROM read as the chip answers it: the address write acknowledged, then the bytes.
std::vector<Record> EepromReplies(std::vector<std::uint8_t> bytes, std::uint8_t count) {
    bytes.resize(6, 0);
    return {Report(true, 0x02, {0x02, 0x02, 0, 0, 0, 0, 0, 0}),
            Report(true, 0x03,
                   {0x03, count, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]})};
}
void Append(std::vector<Record>& to, const std::vector<Record>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

constexpr std::uint8_t kSwitchWork = 0;
constexpr std::uint8_t kEepromWork = 1;
constexpr std::uint8_t kIdentifyWork = 2;
constexpr std::uint8_t kRawWork = 3;
constexpr std::uint8_t kDualBank = 0x80;

std::vector<Seed> BoardSeeds() {
    std::vector<Seed> seeds;
    // The first full report answers the thread's request; then switches 1 and 9 change.
    seeds.push_back(
        {"switches",
         kSwitchWork,
         {Report(true, 0x19, {0x1A, 0, 0, 0, 0, 0, 0, 0}), AtOnce({0x19, 0, 0, 0, 0, 0, 0, 0}),
          AtOnce({0x1A, 0, 0, 0, 0, 0, 0, 0}), AtOnce({0x19, 0x01, 0x01, 0, 0, 0, 0, 0})}});
    seeds.push_back(
        {"switches_dual_bank",
         kSwitchWork | kDualBank,
         {Report(true, 0x19, {0x1A, 0, 0, 0, 0, 0, 0, 0}), AtOnce({0x1B, 0, 0, 0, 0, 0, 0, 0}),
          AtOnce({0x1C, 0, 0, 0, 0, 0, 0, 0}), AtOnce({0x19, 0, 0, 0, 0, 0, 0, 0}),
          AtOnce({0x1B, 0x80, 0, 0, 0, 0, 0, 0}), AtOnce({0x1C, 0, 0x01, 0, 0, 0, 0, 0}),
          AtOnce({0x1A, 0, 0, 0, 0, 0, 0, 0}), AtOnce({0x19, 0xFF, 0, 0, 0, 0, 0, 0})}});
    // Bank-two reports before any bank-one report, a mode report among them, a cut report.
    seeds.push_back(
        {"switches_out_of_order",
         kSwitchWork | kDualBank,
         {AtOnce({0x1C, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}), AtOnce({0x18, 2}), AtOnce({0x19}),
          AtOnce({0x1B, 0x01, 0, 0, 0, 0, 0, 0}), AtOnce({0x1A, 0x01, 0x02, 0x03, 0x04, 0, 0, 0}),
          AtOnce({0x19, 0x10, 0x20, 0x30, 0x40, 0, 0, 0})}});

    std::vector<Record> eeprom = EepromReplies({0x33}, 1);
    // The direct request and its reply.
    eeprom.push_back(Report(true, 0x03, {0x03, 0x01, 0x4C, 0, 0, 0, 0, 0}));
    seeds.push_back({"eeprom_read", kEepromWork | 4 << 2, eeprom});
    seeds.push_back(
        {"eeprom_read_four", kEepromWork | 3 << 2, EepromReplies({0x01, 0x05, 0x00, 0x00}, 4)});
    // A reply that counts fewer bytes than asked, one with the error bit, one not asked for.
    std::vector<Record> lying = {AtOnce({0x03, 0x06, 1, 2, 3, 4, 5, 6})};
    Append(lying, EepromReplies({0x01, 0x05}, 0x01));
    seeds.push_back({"eeprom_lying_counts", kEepromWork | 1 << 2, lying});
    seeds.push_back({"eeprom_error",
                     kEepromWork | 2 << 2,
                     {Report(true, 0x02, {0x02, 0x80, 0, 0, 0, 0, 0, 0})}});

    // A radio panel's identity (model 4C5A) read address by address, as identification asks.
    std::vector<Record> identity;
    Append(identity, EepromReplies({0x4C, 0x5A}, 2));  // model bytes
    Append(identity, EepromReplies({0x4C, 0x5A}, 2));
    Append(identity, EepromReplies({0x01, 0x05}, 2));  // flags low
    Append(identity, EepromReplies({0x00, 0x00}, 2));  // flags high
    for (int range = 0; range < 4; ++range) {
        Append(identity, EepromReplies({0x10, 0x20}, 2));
    }
    Append(identity, EepromReplies({0x01}, 1));        // revision
    Append(identity, EepromReplies({12, 16, 26}, 3));  // date
    seeds.push_back({"identification", kIdentifyWork, identity});
    // A board whose EEPROM answers nothing and whose reports come on the wrong interface.
    seeds.push_back({"identification_silent",
                     kIdentifyWork | 0x20,
                     {Report(true, 0x02, {0x02, 0x02}), Record{0x00, 0x03, 0x02, 0x4C, 0x5A}}});

    seeds.push_back({"raw_reports",
                     kRawWork | 3 << 2 | 0x60,
                     {AtOnce({0x03, 0x02, 0x4C, 0x5A, 0, 0, 0, 0}), Record{0x00, 1, 2, 3, 4, 5},
                      AtOnce({0x19, 1, 0, 0, 0, 0, 0, 0}), AtOnce({0x42}), AtOnce({}),
                      AtOnce(std::vector<std::uint8_t>(64, 0x1A)), Record{0x00}}});
    return seeds;
}

}  // namespace
}  // namespace zrx

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zrx_fuzz_seeds <fuzz/corpus folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    bool ok = true;
    for (const zrx::Seed& seed : zrx::DispatchSeeds()) {
        ok = zrx::Write(root + "/sim_dispatch/" + seed.name,
                        zrx::fuzz::Join(seed.selector, seed.messages)) &&
             ok;
    }
    for (const zrx::Seed& seed : zrx::BoardSeeds()) {
        ok = zrx::Write(root + "/board_reports/" + seed.name,
                        zrx::fuzz::Join(seed.selector, seed.messages)) &&
             ok;
    }
    return ok ? 0 : 1;
}
