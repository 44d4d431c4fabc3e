// zrx-floor: the least a panel program can do over zrx-sim's sockets, for the cockpit
// benchmark to measure the rig itself. A key pressed on a board becomes a
// TransmitClientEvent on the simulator socket; a data message becomes the LED row reports
// that changed. No controller library and no module: one thread per board blocks on its
// board connection, the main thread blocks on the simulator connection.
//
//   zrx-floor [--name NAME] [--board SERIAL]... [--key SERIAL SWITCH EVENT]...
//             [--show SERIAL COLUMN VARIABLE FORMAT]...
//
// --board: a board to take, as a program takes its panels (--key and --show take theirs).
// --key: switch SWITCH (1-64) of board SERIAL pressed transmits the simulator event EVENT.
// --show: board SERIAL shows VARIABLE from digit column COLUMN (0-31) as FORMAT: mhz2
// (kHz as MHz with two decimals, five digits: 118.02), mhz3 (six digits: 118.025) or code
// (a BCO16 squawk, four digits: 1200).
// Addresses come from ZRX_SIM_ADDRESS and ZRX_HID_ADDRESS. Ends with 0 on the simulator's
// quit message, 1 when a connection is lost or a call fails, 2 on bad arguments.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boards/segment_font.h"
#include "platform/common/hid_wire.h"
#include "platform/common/sim_wire.h"
#include "platform/posix/posix_socket.h"
#include "platform/simconnect.h"
#include "runtime/sim_messages.h"

namespace zrx {
namespace {

// The special-mode interface's reports (8 bytes, the report id first).
constexpr std::size_t kReportLength = 8;
// Report ids go out as the first byte of each 8-byte report; a row report carries the row index
// and then four bytes that cover 32 digit columns, one bit per digit.
constexpr std::uint8_t kReportLedMatrix = 0x14;
constexpr std::uint8_t kReportLedRow = 0x15;
constexpr std::uint8_t kReportKeyMode = 0x18;
constexpr std::uint8_t kReportKeys = 0x19;      // switch rows 0-3; also asks for the state
constexpr std::uint8_t kReportKeysHigh = 0x1A;  // switch rows 4-7
// Every board write asks the board host to finish within this many milliseconds; when an answer
// comes back not Ok, the board's reading thread counts it in Failures.
constexpr int kWriteTimeoutMs = 1000;

// The one data definition that every --show variable is added to, and the only request id whose
// data messages Serve shows; data for any other request is ignored.
constexpr std::uint32_t kDefinition = 0;
constexpr std::uint32_t kRequest = 1;

enum class Format { Mhz2, Mhz3, Code };

// One --show binding: datum is an index into Options::datums and also the tag the simulator
// returns with each changed value.
struct Show {
    std::string serial;
    int column = 0;
    std::uint32_t datum = 0;  // the variable's datum id
    Format format = Format::Mhz2;
};

struct Key {
    int number = 0;
    std::uint32_t event = 0;  // client event id
};

// Prints the text on stderr and returns false, so a bool function can end with return Fail(...).
bool Fail(const std::string& text) {
    std::fprintf(stderr, "zrx-floor: %s\n", text.c_str());
    return false;
}

// Blocks until the next whole frame; false once the connection is gone or broken.
bool NextFrame(WireSocket& socket, WireFrameReader& reader, WireFrame* frame) {
    // Hands out frames already buffered in reader before receiving more; any result other than
    // Frame or NeedMore ends with false, so a malformed stream is treated like a lost connection.
    for (;;) {
        WireFrameReader::Result next = reader.Next(frame);
        if (next != WireFrameReader::Result::NeedMore) {
            return next == WireFrameReader::Result::Frame;
        }
        std::uint8_t buffer[4096];
        // A timeout of -1 blocks without limit; a negative count from a closed, shut down or
        // failed socket is the only other way out.
        long received = socket.Receive(buffer, sizeof buffer, -1);
        if (received < 0) {
            return false;
        }
        reader.Append(buffer, static_cast<std::size_t>(received));
    }
}

// The MHz formats take kHz, so 118025 gives "118.02" with Mhz2 (the last kHz digit is dropped, not
// rounded) and "118.025" with Mhz3. BCO16 keeps one octal digit per nibble, so printing the low 16
// bits in hex gives the squawk digits: 0x1200 prints "1200".
std::string FormatValue(Format format, std::int32_t value) {
    char text[32];
    switch (format) {
        case Format::Mhz2:
            std::snprintf(text, sizeof text, "%d.%02d", value / 1000, value % 1000 / 10);
            break;
        case Format::Mhz3:
            std::snprintf(text, sizeof text, "%d.%03d", value / 1000, value % 1000);
            break;
        case Format::Code:
            std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value) & 0xFFFF);
            break;
    }
    return text;
}

class Simulator {
  public:
    // Sends Open as the first request (sequence 1); success only means the frames went out,
    // because the reply is read later in Serve.
    bool Connect(const std::string& name) {
        if (!Dial("ZRX_SIM_ADDRESS", &socket_)) {
            return false;
        }
        return Call(SimOperation::Open,
                    {SimArgument::Text(name.c_str()), SimArgument::Pointer(nullptr),
                     SimArgument::Dword(0), SimArgument::Pointer(nullptr), SimArgument::Dword(0)});
    }

    // Sends a call without waiting: its reply is read by Run.
    bool Call(SimOperation operation, std::vector<SimArgument> arguments) {
        SimWireRequest request;
        request.operation = operation;
        request.arguments = std::move(arguments);
        // Board reading threads call Transmit while the main thread makes its own calls, so the
        // lock keeps sequence numbers and whole frames in one order on the socket.
        std::lock_guard<std::mutex> lock(sendLock_);
        request.sequence = ++sequence_;
        WireBytes frame = EncodeSimRequest(request);
        return socket_->SendAll(frame.data(), frame.size());
    }

    // Sends the event to the user object at the highest group priority; the client event id is
    // mapped by SetUp, which runs before any board starts reading.
    bool Transmit(std::uint32_t event) {
        return Call(SimOperation::TransmitClientEvent,
                    {SimArgument::Dword(sim::kObjectIdUser), SimArgument::Dword(event),
                     SimArgument::Dword(0), SimArgument::Dword(sim::kGroupPriorityHighest),
                     SimArgument::Dword(sim::kEventFlagGroupIdIsPriority)});
    }

    WireSocket& Socket() { return *socket_; }
    // Shared by the main thread and every board thread: failed replies, exceptions, writes and
    // transmissions add to it, and Main turns a nonzero count into exit code 1.
    std::atomic<int>& Failures() { return failures_; }

    // Reads HOST:PORT from the named environment variable and connects; used for both the
    // simulator and the board host, and it leaves socket unset when the address does not parse.
    static bool Dial(const char* variable, std::unique_ptr<WireSocket>* socket) {
        const char* text = std::getenv(variable);
        WireAddress address;
        if (!text || !ParseWireAddress(text, &address)) {
            return Fail(std::string(variable) + " is not set to HOST:PORT");
        }
        *socket = ConnectWireSocket(address);
        return *socket ? true : Fail(std::string("nothing answers at ") + text);
    }

  private:
    std::unique_ptr<WireSocket> socket_;
    std::mutex sendLock_;
    std::uint32_t sequence_ = 0;
    std::atomic<int> failures_{0};
};

// One board's special-mode interface: its writes from any thread, its key reports on its
// own thread.
class Board {
  public:
    // Keeps a reference to simulator, which must outlive the board and its reading thread; Main
    // keeps both until after Stop.
    Board(std::string serial, Simulator& simulator)
        : serial_(std::move(serial)), simulator_(simulator) {}

    const std::string& Serial() const { return serial_; }
    std::map<int, std::uint32_t>& Keys() { return keys_; }

    // Must run before Start, because it reads the open answer through reader_, which the reading
    // thread then owns. The answer must be kHidOpened with a four-byte payload whose first byte is
    // 1.
    bool Open(const std::string& path) {
        if (!Simulator::Dial("ZRX_HID_ADDRESS", &socket_)) {
            return false;
        }
        WireBytes frame = EncodeHidBlob(kHidOpen, path);
        WireFrame answer;
        if (!socket_->SendAll(frame.data(), frame.size()) || !Next(&answer) ||
            answer.type != kHidOpened || answer.payload.size() != 4 || answer.payload[0] != 1) {
            return Fail("board " + serial_ + " cannot be opened");
        }
        // LED matrix on, key matrix scanning switches 1-64, and the switches as they are now.
        return Write({kReportLedMatrix, 1}) && Write({kReportKeyMode, 1}) && Write({kReportKeys});
    }

    void Start() {
        thread_ = std::thread([this] { Read(); });
    }

    // Shutdown makes the blocked Receive in the reading thread return, so the join ends; a board
    // that was never opened or started has no socket and no joinable thread, so Stop does nothing
    // for it.
    void Stop() {
        if (socket_) {
            socket_->Shutdown();
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Writes the rows that `text` from `column` changes.
    bool Show(int column, const std::string& text) {
        // rowLock_ keeps Show calls from interleaving and is taken before Write's sendLock_. The
        // work is done on a copy of rows_. Row r holds bit r of every digit's segment code, and
        // digit d sits at bit d % 8 of byte d / 8, so digit 10 is bit 2 of byte 1 in each row.
        std::lock_guard<std::mutex> lock(rowLock_);
        std::array<std::array<std::uint8_t, 4>, 8> rows = rows_;
        int digit = column;
        for (std::size_t i = 0; i < text.size(); ++i, ++digit) {
            unsigned code = SegmentCode(text[i]);
            // A '.' after a character sets bit 0x80 on that character's code and is consumed, so
            // "118.025" fills six digit columns, not seven.
            if (i + 1 < text.size() && text[i + 1] == '.') {
                code |= 0x80;
                ++i;
            }
            // Columns outside 0-31 are skipped but still counted, so a text that runs past column
            // 31 is cut off on the right.
            if (digit < 0 || digit > 31) {
                continue;
            }
            for (std::size_t row = 0; row < 8; ++row) {
                auto mask = static_cast<std::uint8_t>(1u << (digit % 8));
                std::uint8_t& byte = rows[row][static_cast<std::size_t>(digit / 8)];
                byte =
                    static_cast<std::uint8_t>((code >> row) & 1u ? (byte | mask) : (byte & ~mask));
            }
        }
        // Only rows whose four bytes changed are written; rows_ takes each row only after its
        // write was sent, so after a failure it still matches what the board was sent.
        for (std::size_t row = 0; row < 8; ++row) {
            if (rows[row] == rows_[row]) {
                continue;
            }
            const auto& b = rows[row];
            if (!Write({kReportLedRow, static_cast<std::uint8_t>(row), b[0], b[1], b[2], b[3]})) {
                return false;
            }
            rows_[row] = b;
        }
        return true;
    }

  private:
    bool Write(std::vector<std::uint8_t> report) {
        // Pads every report with zeros to the 8-byte length that FindPaths required of the
        // interface.
        report.resize(kReportLength, 0);
        HidWriteRequest request;
        request.timeoutMs = kWriteTimeoutMs;
        request.report.assign(report.begin(), report.end());
        // Numbering and sending happen under one lock, so writes from different threads leave in
        // sequence order.
        std::lock_guard<std::mutex> lock(sendLock_);
        request.sequence = ++sequence_;
        WireBytes frame = EncodeHidWrite(request);
        return socket_->SendAll(frame.data(), frame.size()) ||
               Fail("board " + serial_ + ": the board host is gone");
    }

    bool Next(WireFrame* frame) { return NextFrame(*socket_, reader_, frame); }

    // Until the board is gone or Stop: presses of bound switches become events.
    void Read() {
        WireFrame frame;
        // This thread reads everything the board host sends, so kHidWritten answers arrive here
        // too; a failed write answer is counted and reading goes on.
        while (Next(&frame)) {
            if (frame.type == kHidGone) {
                return;
            }
            if (frame.type == kHidWritten) {
                HidWriteAnswer answer;
                if (!DecodeHidWritten(frame.payload, &answer) ||
                    answer.result.status != HidIoStatus::Ok) {
                    ++simulator_.Failures();
                }
                continue;
            }
            std::string report;
            // Only key reports matter: at least the id and four row bytes, with id 0x19 or 0x1A;
            // other input frames are dropped.
            if (frame.type != kHidInput || !DecodeHidBlob(frame.payload, &report) ||
                report.size() < 5 ||
                (report[0] != static_cast<char>(kReportKeys) &&
                 report[0] != static_cast<char>(kReportKeysHigh))) {
                continue;
            }
            // 0x19 carries switch rows 0-3 and 0x1A rows 4-7, so first says where the four bytes
            // belong in switches_.
            const std::size_t first = report[0] == static_cast<char>(kReportKeys) ? 0 : 4;
            for (std::size_t r = 0; r < 4; ++r) {
                auto now = static_cast<std::uint8_t>(report[1 + r]);
                // Only bits that went from 0 to 1 since the last report for the same rows are
                // presses, and releases transmit nothing. switches_ starts all zero, so switches
                // already down in the first report also count as presses.
                auto pressed = static_cast<std::uint8_t>(now & ~switches_[first + r]);
                switches_[first + r] = now;
                for (int bit = 0; bit < 8; ++bit) {
                    // Switch numbers start at 1: row 5, bit 2 is switch 43. Main fills keys_
                    // before Start and never changes it afterwards, so this thread reads it
                    // without a lock. A failed transmission is counted and reading goes on.
                    auto key = keys_.find(static_cast<int>((first + r) * 8) + bit + 1);
                    if (((pressed >> bit) & 1) && key != keys_.end() &&
                        !simulator_.Transmit(key->second)) {
                        ++simulator_.Failures();
                    }
                }
            }
        }
    }

    const std::string serial_;
    Simulator& simulator_;
    std::unique_ptr<WireSocket> socket_;
    std::thread thread_;
    std::mutex sendLock_;
    std::uint32_t sequence_ = 0;
    std::mutex rowLock_;
    // The eight LED row images last sent, four bytes (32 digits) each; they start all zero, so the
    // first Show sends every row its text lights.
    std::array<std::array<std::uint8_t, 4>, 8> rows_{};
    WireFrameReader reader_;
    // The last key byte seen for each of the eight switch rows, eight switches per row.
    std::array<std::uint8_t, 8> switches_{};
    std::map<int, std::uint32_t> keys_;  // switch number -> client event id
};

struct Options {
    std::string name = "zrx-floor";
    // serials has no duplicates; in events and datums a name's index is its client event id or
    // datum id.
    std::vector<std::string> serials;  // in order of first mention
    std::vector<std::pair<std::string, Key>> keys;
    std::vector<Show> shows;
    std::vector<std::string> events;                          // by client event id
    std::vector<std::pair<std::string, std::string>> datums;  // variable, unit; by datum id
};

// Accepts only a whole base-10 number within low and high: "12x", "" and 65 for 1-64 all fail, and
// so does any value too large for the range.
bool ToInt(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

// A linear search: a name seen before keeps its first id, and a new name is appended with the next
// index, so ids run 0, 1, 2 in order of first mention.
std::uint32_t IdOf(std::vector<std::string>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<std::uint32_t>(i);
        }
    }
    names.push_back(name);
    return static_cast<std::uint32_t>(names.size() - 1);
}

bool Parse(int argc, char** argv, Options* options) {
    std::set<std::string> seen;
    // Records each serial once, in order of first mention across --board, --key and --show.
    auto board = [&](const std::string& serial) {
        if (seen.insert(serial).second) {
            options->serials.push_back(serial);
        }
    };
    // An option without all its arguments falls through to the usage message, as does any unknown
    // word; i is moved past each option's arguments.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--name" && i + 1 < argc) {
            options->name = argv[++i];
        } else if (option == "--board" && i + 1 < argc) {
            board(argv[++i]);
        } else if (option == "--key" && i + 3 < argc) {
            Key key;
            if (!ToInt(argv[i + 2], 1, 64, &key.number)) {
                return Fail(std::string("not a switch (1-64): ") + argv[i + 2]);
            }
            key.event = IdOf(options->events, argv[i + 3]);
            board(argv[i + 1]);
            options->keys.emplace_back(argv[i + 1], key);
            i += 3;
        } else if (option == "--show" && i + 4 < argc) {
            Show show;
            show.serial = argv[i + 1];
            if (!ToInt(argv[i + 2], 0, 31, &show.column)) {
                return Fail(std::string("not a digit column (0-31): ") + argv[i + 2]);
            }
            const std::string format = argv[i + 4];
            // The MHz formats ask for the variable in kHz and code asks for BCO16; FormatValue
            // relies on these units.
            std::string unit = "Khz";
            if (format == "mhz2") {
                show.format = Format::Mhz2;
            } else if (format == "mhz3") {
                show.format = Format::Mhz3;
            } else if (format == "code") {
                show.format = Format::Code;
                unit = "BCO16";
            } else {
                return Fail("not a format (mhz2, mhz3, code): " + format);
            }
            // Looks the variable up in a copy of the names already registered; an id equal to the
            // old size means IdOf appended it, so the variable and its unit are added. A variable
            // named again keeps the unit of its first --show.
            std::vector<std::string> names;
            for (const auto& datum : options->datums) {
                names.push_back(datum.first);
            }
            show.datum = IdOf(names, argv[i + 3]);
            if (show.datum == options->datums.size()) {
                options->datums.emplace_back(argv[i + 3], unit);
            }
            board(show.serial);
            options->shows.push_back(show);
            i += 4;
        } else {
            return Fail(
                "usage: zrx-floor [--name NAME] [--board SERIAL]... "
                "[--key SERIAL SWITCH EVENT]... "
                "[--show SERIAL COLUMN VARIABLE mhz2|mhz3|code]...");
        }
    }
    return true;
}

// The special-mode interface of every board named, by serial number.
bool FindPaths(const std::vector<std::string>& serials, std::map<std::string, std::string>* paths) {
    // Enumerates over its own connection, which closes on return, before any board is opened.
    std::unique_ptr<WireSocket> socket;
    if (!Simulator::Dial("ZRX_HID_ADDRESS", &socket)) {
        return false;
    }
    WireBytes request = MakeWireFrame(kHidEnumerate, {});
    WireFrameReader reader;
    WireFrame frame;
    std::vector<HidDeviceInfo> devices;
    if (!socket->SendAll(request.data(), request.size()) || !NextFrame(*socket, reader, &frame) ||
        frame.type != kHidDeviceList || !DecodeHidDeviceList(frame.payload, &devices)) {
        return Fail("the board host did not list its boards");
    }
    for (const HidDeviceInfo& device : devices) {
        std::string serial(device.serialNumber.begin(), device.serialNumber.end());
        // Only interfaces whose output reports are 8 bytes long are kept, so each serial maps to
        // its special-mode interface; if several match one serial, the last one listed wins.
        if (device.outputReportLength == kReportLength) {
            (*paths)[serial] = device.path;
        }
    }
    // Every serial named in the options must be found; listed boards that were not named are
    // ignored.
    for (const std::string& serial : serials) {
        if (paths->count(serial) == 0) {
            return Fail("no board " + serial);
        }
    }
    return true;
}

bool SetUp(Simulator& simulator, const Options& options) {
    // Because of sent && ..., no further calls are made after the first failed send.
    bool sent = true;
    // Each variable goes into the definition as a 32-bit integer tagged with its own index, so a
    // tagged data message names it by the same id that Show::datum holds.
    for (std::uint32_t id = 0; id < options.datums.size(); ++id) {
        const auto& datum = options.datums[id];
        sent = sent && simulator.Call(
                           SimOperation::AddToDataDefinition,
                           {SimArgument::Dword(kDefinition), SimArgument::Text(datum.first.c_str()),
                            SimArgument::Text(datum.second.c_str()),
                            SimArgument::Dword(sim::kDataTypeInt32), SimArgument::Float(0.0f),
                            SimArgument::Dword(id)});
    }
    // One request on the user object every visual frame: the changed flag sends only values that
    // changed, and the tagged flag sends each with its id.
    if (!options.datums.empty()) {
        sent = sent &&
               simulator.Call(
                   SimOperation::RequestDataOnSimObject,
                   {SimArgument::Dword(kRequest), SimArgument::Dword(kDefinition),
                    SimArgument::Dword(sim::kObjectIdUser),
                    SimArgument::Dword(sim::kPeriodVisualFrame),
                    SimArgument::Dword(sim::kDataRequestFlagChanged | sim::kDataRequestFlagTagged),
                    SimArgument::Dword(0), SimArgument::Dword(0), SimArgument::Dword(0)});
    }
    for (std::uint32_t id = 0; id < options.events.size(); ++id) {
        sent = sent && simulator.Call(
                           SimOperation::MapClientEventToSimEvent,
                           {SimArgument::Dword(id), SimArgument::Text(options.events[id].c_str())});
    }
    // Only sending is checked here; replies arrive in Serve, which counts negative results as
    // failures.
    return sent || Fail("the simulator is gone");
}

// Until the quit message: replies are checked, data is shown. True on the quit.
bool Serve(Simulator& simulator, const Options& options,
           std::map<std::string, std::unique_ptr<Board>>& boards) {
    WireFrameReader reader;
    for (;;) {
        WireFrame frame;
        if (!NextFrame(simulator.Socket(), reader, &frame)) {
            return Fail("the simulator is gone (or sent a malformed frame)");
        }
        // Replies are not matched to their calls; one that does not decode or carries a negative
        // result only adds to the failure count.
        if (frame.type == kSimWireReply) {
            std::uint32_t sequence = 0;
            std::int32_t result = 0;
            if (!DecodeSimReply(frame.payload, &sequence, &result) || result < 0) {
                ++simulator.Failures();
            }
            continue;
        }
        if (frame.type != kSimWireMessage) {
            continue;
        }
        const auto size = static_cast<std::uint32_t>(frame.payload.size());
        std::optional<SimHeader> header = DecodeSimHeader(frame.payload.data(), size);
        if (!header) {
            continue;
        }
        // Quit ends serving with success; an exception message counts as a failure, but serving
        // goes on.
        if (header->id == sim::kRecvQuit) {
            return true;
        }
        if (header->id == sim::kRecvException) {
            ++simulator.Failures();
            continue;
        }
        if (header->id != sim::kRecvSimObjectData) {
            continue;
        }
        std::optional<SimObjectData> data = DecodeSimObjectData(frame.payload.data(), size);
        if (!data || data->requestId != kRequest) {
            continue;
        }
        // One changed value can feed several shows on one or more boards; boards[show.serial]
        // exists because Parse registered every show's serial. A failed board write ends Serve
        // with false.
        for (const SimDatum& datum : data->data) {
            for (const Show& show : options.shows) {
                if (show.datum == datum.id &&
                    !boards[show.serial]->Show(show.column,
                                               FormatValue(show.format, datum.AsInt32()))) {
                    return false;
                }
            }
        }
    }
}

// Runs in this order: options, board paths, simulator connection, key bindings before any thread
// starts, simulator set-up, then each board opened and started in turn.
int Main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options)) {
        return 2;
    }
    std::map<std::string, std::string> paths;
    if (!FindPaths(options.serials, &paths)) {
        return 1;
    }
    Simulator simulator;
    if (!simulator.Connect(options.name)) {
        return 1;
    }
    std::map<std::string, std::unique_ptr<Board>> boards;
    for (const std::string& serial : options.serials) {
        boards[serial] = std::make_unique<Board>(serial, simulator);
    }
    for (const auto& key : options.keys) {
        boards[key.first]->Keys()[key.second.number] = key.second.event;
    }
    bool ok = SetUp(simulator, options);
    for (const std::string& serial : options.serials) {
        // Once ok is false, the remaining boards are neither opened nor started; Stop below still
        // handles them.
        ok = ok && boards[serial]->Open(paths[serial]);
        if (ok) {
            boards[serial]->Start();
        }
    }
    ok = ok && Serve(simulator, options, boards);
    for (auto& board : boards) {
        board.second->Stop();
    }
    // Even after a clean quit the program ends with 1 if any call, write or transmission failed
    // along the way.
    if (ok && simulator.Failures() > 0) {
        ok = Fail(std::to_string(simulator.Failures().load()) +
                  " calls, writes or transmissions failed");
    }
    // Close is sent whatever happened, and its result is not checked.
    simulator.Call(SimOperation::Close, {});
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace zrx

int main(int argc, char** argv) {
    return zrx::Main(argc, argv);
}
