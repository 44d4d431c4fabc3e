/*
 * Simulates a two-interface HID board inside the process, including its LED matrix, key matrix and
 * I2C EEPROMs. Each Connect creates an Endpoint with its own queue of input reports, which the
 * board tracks by weak pointer, while the Connection keeps the board alive. Output interprets
 * interface 1 reports by their first byte and answers through DeliverLocked, which copies each
 * reply to every live endpoint and wakes readers blocked in Input. A single mutex guards all
 * state. Test hooks inject write timeouts, read failures, open failures, I2C errors and
 * unplugging.
 */
#include "virtual/virtual_board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zrx {

namespace {

// The panel's characters by segment pattern, the most likely reading first where patterns
// are shared (0 before O, 8 before B, 1 before I, - before ').
struct Shape {
    std::uint8_t code;
    char character;
};
constexpr Shape kShapes[] = {
    {0x3F, '0'}, {0x06, '1'}, {0x5B, '2'}, {0x4F, '3'}, {0x66, '4'}, {0x6D, '5'}, {0x7D, '6'},
    {0x07, '7'}, {0x7F, '8'}, {0x67, '9'}, {0x40, '-'}, {0x77, 'A'}, {0x39, 'C'}, {0x1F, 'D'},
    {0x79, 'E'}, {0x71, 'F'}, {0x3D, 'G'}, {0x76, 'H'}, {0x1E, 'J'}, {0x7A, 'K'}, {0x38, 'L'},
    {0x15, 'M'}, {0x37, 'N'}, {0x73, 'P'}, {0x6B, 'Q'}, {0x33, 'R'}, {0x3E, 'U'}, {0x72, 'V'},
    {0x7E, 'W'}, {0x64, 'X'}, {0x6E, 'Y'}, {0x5F, 'a'}, {0x7C, 'b'}, {0x58, 'c'}, {0x5E, 'd'},
    {0x7B, 'e'}, {0x6F, 'g'}, {0x74, 'h'}, {0x04, 'i'}, {0x0E, 'j'}, {0x75, 'k'}, {0x30, 'l'},
    {0x14, 'm'}, {0x54, 'n'}, {0x5C, 'o'}, {0x50, 'r'}, {0x78, 't'}, {0x1C, 'u'}, {0x62, 'v'},
    {0x2A, 'w'}, {0x08, '_'}, {0x01, '!'}, {0x02, '"'}, {0x10, '%'}, {0x20, '&'}, {0x00, ' '},
};

// Linear scan, so the first entry with a matching pattern wins. Any pattern not in the table reads
// as '?'. DisplayText masks off bit 7 before calling this.
char CharacterOf(std::uint8_t pattern) {
    for (const Shape& shape : kShapes) {
        if (shape.code == pattern) {
            return shape.character;
        }
    }
    return '?';
}

}  // namespace

// Every byte is 0xFF. The constructor installs such an image at index 1.
EepromImage BlankEeprom() {
    EepromImage image;
    image.fill(0xFF);
    return image;
}

// Bytes outside the listed offsets stay 0xFF. The 32-bit flags are split low byte first over two
// separate pairs: flags 0x0501 puts 0x01 at 0x65, 0x05 at 0x66, and 0 at 0x90 and 0x91.
EepromImage MakeEeprom(const EepromIdentity& id) {
    EepromImage image = BlankEeprom();
    image[0x80] = id.modelHigh;
    image[0x81] = id.modelLow;
    image[0x65] = static_cast<std::uint8_t>(id.flags);
    image[0x66] = static_cast<std::uint8_t>(id.flags >> 8);
    image[0x90] = static_cast<std::uint8_t>(id.flags >> 16);
    image[0x91] = static_cast<std::uint8_t>(id.flags >> 24);
    image[0x69] = id.rangeA.first;
    image[0x6A] = id.rangeA.last;
    image[0x7B] = id.rangeB.first;
    image[0x7C] = id.rangeB.last;
    image[0x67] = id.rangeC.first;
    image[0x68] = id.rangeC.last;
    image[0x63] = id.rangeD.first;
    image[0x64] = id.rangeD.last;
    image[0x7F] = id.revision;
    image[0x83] = id.date[0];
    image[0x84] = id.date[1];
    image[0x85] = id.date[2];
    return image;
}

namespace eeprom_presets {

EepromIdentity RadioPanel() {
    EepromIdentity id;
    id.modelHigh = 0x4C;
    id.modelLow = 0x5A;
    return id;
}

EepromIdentity MultiRadioPanel() {
    EepromIdentity id;
    id.modelHigh = 0x33;
    id.modelLow = 0x18;
    return id;
}

EepromIdentity TransponderPanel() {
    EepromIdentity id;
    id.modelHigh = 0x33;
    id.modelLow = 0x05;
    id.flags = 0x0501;
    id.rangeA = {1, 24};
    id.rangeB = {41, 49};
    id.rangeC = {2, 5};
    id.revision = 2;
    return id;
}

// Carries RadioPanel's model bytes together with flags and rangeA values like TransponderPanel's.
EepromIdentity MisprogrammedTransponder() {
    EepromIdentity id = RadioPanel();
    id.flags = 0x0001;
    id.rangeA = {1, 24};
    return id;
}

EepromIdentity EarlyModel330A() {
    EepromIdentity id;
    id.modelHigh = 0x33;
    id.modelLow = 0x0A;
    id.flags = 0x2000;
    id.rangeD = {1, 8};
    id.revision = 4;
    return id;
}

EepromIdentity Model331A() {
    EepromIdentity id;
    id.modelHigh = 0x33;
    id.modelLow = 0x1A;
    return id;
}

}  // namespace eeprom_presets

// One open handle's view of an interface: its own copy of every input report.
struct VirtualBoard::Endpoint {
    int interfaceNumber = 0;
    // Every report queued here has already been resized by DeliverLocked to the interface's input
    // length.
    std::deque<Report> input;
    // Set by Cancel and never cleared here. Once set, reads and writes return Cancelled and
    // DeliverLocked stops queuing reports.
    bool cancelled = false;
    // Set when the interface is unplugged. The board also drops the endpoint from its list, so it
    // never receives reports again.
    bool gone = false;
};

// Holds the board by shared_ptr and shares the Endpoint with the board's weak list. Destroying the
// connection therefore makes the endpoint expire, which OpenConnections and Connect observe.
class VirtualBoard::Connection : public HidConnection {
  public:
    Connection(std::shared_ptr<VirtualBoard> board, std::shared_ptr<Endpoint> endpoint)
        : board_(std::move(board)), endpoint_(std::move(endpoint)) {}

    HidIoResult ReadReport(unsigned char* out, std::size_t length, int timeoutMs) override {
        return board_->Input(*endpoint_, out, length, timeoutMs);
    }
    // The status check runs under the lock, and the lock is released before Output locks the same
    // std::mutex again. That mutex is not recursive, so holding it across the call would deadlock.
    // The timeout argument is not used.
    HidIoResult WriteReport(const unsigned char* data, std::size_t length,
                            int /*timeoutMs*/) override {
        {
            std::lock_guard<std::mutex> lock(board_->mutex_);
            if (endpoint_->cancelled) {
                return {HidIoStatus::Cancelled, 0};
            }
            if (endpoint_->gone) {
                return {HidIoStatus::Gone, 0};
            }
        }
        return board_->Output(endpoint_->interfaceNumber, data, length);
    }
    void Cancel() override { board_->Cancel(*endpoint_); }

  private:
    std::shared_ptr<VirtualBoard> board_;
    std::shared_ptr<Endpoint> endpoint_;
};

VirtualBoard::VirtualBoard(const VirtualBoardConfig& config, int number)
    : config_(config), number_(number) {
    // Index 1 exists from the start, so an I2C address of 0xA0/0xA1 is acknowledged with blank
    // contents until SetEeprom or RemoveEeprom changes it.
    eeproms_[1] = BlankEeprom();
}

VirtualBoard::~VirtualBoard() = default;

// The last group is 0x2b1c0000 plus number_, so board 3 gets 2b1c0003. Boards with the same vendor
// and product IDs still get distinct paths.
std::string VirtualBoard::InterfacePath(int interfaceNumber) const {
    char path[160];
    std::snprintf(path, sizeof path,
                  "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02x#8&%08x&0&0000#"
                  "{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  config_.vendorId, config_.productId, static_cast<unsigned>(interfaceNumber),
                  0x2b1c0000u + static_cast<unsigned>(number_));
    return path;
}

// Both interfaces of one board get the same key, offset by number_ in the same way as the path.
std::string VirtualBoard::ParentKey() const {
    char key[64];
    std::snprintf(key, sizeof key, "USB\\VID_%04X&PID_%04X\\6&%08X", config_.vendorId,
                  config_.productId, 0x1a2b0000u + static_cast<unsigned>(number_));
    return key;
}

// interfaceNumber must be 0 or 1, because it indexes kInputLength and kOutputLength without a
// check.
HidDeviceInfo VirtualBoard::Info(int interfaceNumber) const {
    HidDeviceInfo info;
    info.path = InterfacePath(interfaceNumber);
    info.vendorId = config_.vendorId;
    info.productId = config_.productId;
    // Firmware 1.0.3.0: newer than the key matrix (1.0.2.0) and its 16 x 8 mode (1.0.2.6).
    info.versionNumber = 0x1030;
    info.inputReportLength = static_cast<std::uint16_t>(kInputLength[interfaceNumber]);
    info.outputReportLength = static_cast<std::uint16_t>(kOutputLength[interfaceNumber]);
    info.parentKey = ParentKey();
    // String descriptor 0 lists the languages (US English). A device without a serial number
    // answers the serial request with it. (Built, not assigned from a literal: gcc 12 at -O2
    // takes that assignment for an overlapping copy, -Wrestrict.)
    info.indexedString0 = std::u16string(1, u'\u0409');
    if (config_.serial.empty()) {
        info.serialNumber = info.indexedString0;
    } else {
        // Keeps at most the first 9 characters, widening each char by value.
        for (std::size_t i = 0; i < config_.serial.size() && i < 9; ++i) {
            info.serialNumber.push_back(static_cast<char16_t>(config_.serial[i]));
        }
    }
    return info;
}

void VirtualBoard::SetEeprom(int index, const EepromImage& image) {
    std::lock_guard<std::mutex> lock(mutex_);
    eeproms_[index] = image;
}

void VirtualBoard::RemoveEeprom(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    eeproms_.erase(index);
}

// interfaceNumber is used as an index unchecked, so it must be 0 or 1.
bool VirtualBoard::Present(int interfaceNumber) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return present_[interfaceNumber];
}

// Unplugging marks every live endpoint gone and wakes blocked readers so they return Gone. It then
// forgets those endpoints so later reports skip them.
void VirtualBoard::SetPresent(int interfaceNumber, bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    present_[interfaceNumber] = present;
    if (!present) {
        for (auto& weak : endpoints_[interfaceNumber]) {
            if (auto endpoint = weak.lock()) {
                endpoint->gone = true;
            }
        }
        endpoints_[interfaceNumber].clear();
        changed_.notify_all();
        // Pulled out, the board loses its power: LEDs, modes and EEPROM pointers start afresh
        // when it is plugged in again. The switches are where the hands left them.
        if (!present_[1] && !(config_.bothInterfaces && present_[0])) {
            ledOn_ = false;
            rows_ = {};
            keyMode_ = 0;
            i2cOn_ = false;
            pointers_.clear();
        }
    }
}

std::unique_ptr<HidConnection> VirtualBoard::Connect(int interfaceNumber) {
    std::shared_ptr<Endpoint> endpoint;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns nullptr if an open failure was injected, the number is not 0 or 1, or the
        // interface is unplugged.
        if (openFails_ || interfaceNumber < 0 || interfaceNumber > 1 ||
            !present_[interfaceNumber]) {
            return nullptr;
        }
        endpoint = std::make_shared<Endpoint>();
        endpoint->interfaceNumber = interfaceNumber;
        auto& list = endpoints_[interfaceNumber];
        // Prunes endpoints whose connections are gone, so the list does not grow with every
        // reconnect.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const std::weak_ptr<Endpoint>& w) { return w.expired(); }),
                   list.end());
        list.push_back(endpoint);
    }
    // The board lives as long as any connection to it.
    return std::make_unique<Connection>(shared_from_this(), std::move(endpoint));
}

// Counts endpoints whose Connection still exists on either interface. Endpoints dropped by
// unplugging are no longer listed, so they are not counted.
int VirtualBoard::OpenConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int open = 0;
    for (const auto& list : endpoints_) {
        for (const auto& weak : list) {
            open += weak.expired() ? 0 : 1;
        }
    }
    return open;
}

// Wakes any reader blocked in Input on this endpoint, which then returns Cancelled.
void VirtualBoard::Cancel(Endpoint& endpoint) {
    std::lock_guard<std::mutex> lock(mutex_);
    endpoint.cancelled = true;
    changed_.notify_all();
}

HidIoResult VirtualBoard::Input(Endpoint& endpoint, unsigned char* out, std::size_t length,
                                int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted on every call, including calls that later time out or fail.
    ++inputWaits_[endpoint.interfaceNumber];
    auto ready = [&] {
        return endpoint.cancelled || endpoint.gone || readFailures_[endpoint.interfaceNumber] > 0 ||
               !endpoint.input.empty();
    };
    // A negative timeout waits with no limit, and a timeout of 0 only polls. After waking, the
    // checks below give cancellation priority over unplugging, then injected failures, then data.
    if (timeoutMs < 0) {
        changed_.wait(lock, ready);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return {HidIoStatus::TimedOut, 0};
    }
    if (endpoint.cancelled) {
        return {HidIoStatus::Cancelled, 0};
    }
    if (endpoint.gone) {
        return {HidIoStatus::Gone, 0};
    }
    // The failure counter is shared by all endpoints of the interface, and each failed read
    // consumes one. With a count of 2, two reads fail and the third gets data.
    if (readFailures_[endpoint.interfaceNumber] > 0) {
        --readFailures_[endpoint.interfaceNumber];
        return {HidIoStatus::Failed, 0};
    }
    Report report = std::move(endpoint.input.front());
    endpoint.input.pop_front();
    // A shorter buffer truncates the report: with length 5 and an 8-byte report, 5 bytes are
    // copied and 5 is returned.
    std::size_t copied = std::min(length, report.size());
    std::memcpy(out, report.data(), copied);
    return {HidIoStatus::Ok, copied};
}

// The caller must hold mutex_. The report is padded with zeros or cut to the interface's input
// length, and each live endpoint gets its own copy.
void VirtualBoard::DeliverLocked(int interfaceNumber, Report report) {
    report.resize(kInputLength[interfaceNumber], 0);
    for (auto& weak : endpoints_[interfaceNumber]) {
        if (auto endpoint = weak.lock()) {
            if (!endpoint->gone && !endpoint->cancelled) {
                endpoint->input.push_back(report);
            }
        }
    }
    changed_.notify_all();
}

// The range check is needed because DeliverLocked indexes by interfaceNumber.
void VirtualBoard::SendInput(int interfaceNumber, const std::vector<std::uint8_t>& report) {
    if (interfaceNumber < 0 || interfaceNumber > 1) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    DeliverLocked(interfaceNumber, report);
}

HidIoResult VirtualBoard::Output(int interfaceNumber, const unsigned char* data,
                                 std::size_t length) {
    // The order matters: unplugging first, then injected timeouts (consumed even for malformed
    // reports), then the length check.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!present_[interfaceNumber]) {
        return {HidIoStatus::Gone, 0};
    }
    if (writeTimeouts_ > 0) {
        --writeTimeouts_;
        return {HidIoStatus::TimedOut, 0};
    }
    if (length != kOutputLength[interfaceNumber]) {
        return {HidIoStatus::Failed, 0};  // the HID driver takes whole reports only
    }
    // Runs with mutex_ held, so the observer must not call board methods that lock.
    if (outputObserver_) {
        outputObserver_(interfaceNumber, data, length);
    }
    if (interfaceNumber == 0) {
        return {HidIoStatus::Ok, length};  // port writes: nothing on the panel depends on them
    }
    // Only interface 1 reports are recorded and counted, keyed by their first byte.
    received_.emplace_back(data, data + length);
    ++counts_[data[0]];
    switch (data[0]) {
        case 0x01:
            i2cOn_ = data[1] != 0;
            break;
        case 0x02:
        case 0x03:
            I2cLocked(data);
            break;
        case 0x14:
            ledOn_ = data[1] != 0;
            // Turning the matrix on or off blanks every row.
            rows_ = {};
            break;
        case 0x15:
            // Row updates are ignored while the matrix is off or when the row is 8 or higher. Each
            // update replaces all 4 column bytes of the row.
            if (ledOn_ && data[1] < 8) {
                for (std::size_t i = 0; i < 4; ++i) {
                    rows_[data[1]][i] = data[2 + i];
                }
            }
            break;
        case 0x18:
            // Any mode above 2 becomes 0, which disables key reports.
            keyMode_ = data[1] <= 2 ? data[1] : 0;
            break;
        case 0x19:
            KeyReportLocked();
            break;
        default:
            break;
    }
    return {HidIoStatus::Ok, length};
}

// The caller must hold mutex_. The reply always goes to interface 1, echoing the request's report
// ID.
void VirtualBoard::I2cLocked(const unsigned char* data) {
    if (!i2cOn_) {
        return;  // the chip ignores I2C reports outside I2C mode
    }
    std::uint8_t address = data[2];
    bool reading = data[0] == 0x03;
    // EEPROM index 1..8 answers at 0xA0 + 2 (index - 1), +1 for reading.
    int index = (address & 0xF0) == 0xA0 ? ((address & 0x0E) >> 1) + 1 : 0;
    // Acknowledgement also requires the address's low bit to match the direction: 0 for writes and
    // 1 for reads.
    bool acknowledged = eeproms_.count(index) != 0 && (address & 1) == (reading ? 1 : 0);
    Report reply(8, 0);
    reply[0] = data[0];
    if (!reading) {
        // Bits 2-0 of the flags: the bytes that follow (device address first). The reply
        // counts those transferred and acknowledged; a device that does not answer its
        // address acknowledges none.
        const int sent = std::min(data[1] & 0x07, 6);
        bool error = i2cWriteError_ || !acknowledged || sent == 0;
        if (!error && sent >= 2) {
            pointers_[index] = data[3];
        }
        reply[1] = static_cast<std::uint8_t>(error ? 0x80 : sent);
    } else {
        // The count comes from the low 6 bits and is capped at 6 by the 8-byte reply. On error,
        // bit 7 is set but the count is still reported.
        int count = std::min(data[1] & 0x3F, 6);
        bool error = i2cReadError_ || !acknowledged || count == 0;
        reply[1] = static_cast<std::uint8_t>((error ? 0x80 : 0x00) | count);
        if (!error) {
            const EepromImage& image = eeproms_[index];
            // A missing pointer starts at 0, which includes after a power reset clears pointers_.
            // The 8-bit pointer wraps after 255, and successive reads continue where the last one
            // stopped.
            std::uint8_t& pointer = pointers_[index];
            for (int i = 0; i < count; ++i) {
                reply[2 + static_cast<std::size_t>(i)] = image[pointer];
                pointer = static_cast<std::uint8_t>(pointer + 1);
            }
        }
    }
    DeliverLocked(1, reply);
}

// The caller must hold mutex_. Mode 1 sends the low bytes of rows 0-3 as report 0x19 and of rows
// 4-7 as report 0x1A. Mode 2 adds the high bytes, which hold the second bank, as reports 0x1B and
// 0x1C.
void VirtualBoard::KeyReportLocked() {
    if (keyMode_ == 0) {
        return;
    }
    auto send = [this](std::uint8_t id, std::size_t firstRow, int shift) {
        Report report(8, 0);
        report[0] = id;
        for (std::size_t r = 0; r < 4; ++r) {
            report[1 + r] = static_cast<std::uint8_t>(keys_[firstRow + r] >> shift);
        }
        DeliverLocked(1, report);
    };
    // Report 0x19 is sent before the others only for Report19First, and after them only for
    // Report19Last.
    if (keyOrder_ == KeyReportOrder::Report19First) {
        send(0x19, 0, 0);
    }
    send(0x1A, 4, 0);
    if (keyMode_ == 2) {
        send(0x1B, 0, 8);
        send(0x1C, 4, 8);
    }
    if (keyOrder_ == KeyReportOrder::Report19Last) {
        send(0x19, 0, 0);
    }
}

void VirtualBoard::SetKeyReportOrder(KeyReportOrder order) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyOrder_ = order;
}

// Switches 1-64 use the low byte of rows 0-7 and switches 65-128 use the high byte. Switch 10 is
// row 1 bit 1, and switch 70 is row 0 bit 13. The state is always stored, but a report follows
// only on a real change.
void VirtualBoard::SetSwitch(int number, bool pressed) {
    if (number < 1 || number > 128) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    bool bank2 = number > 64;
    int index = bank2 ? number - 65 : number - 1;
    std::size_t row = static_cast<std::size_t>(index / 8);
    int bit = index % 8 + (bank2 ? 8 : 0);
    auto mask = static_cast<std::uint16_t>(1u << bit);
    std::uint16_t before = keys_[row];
    keys_[row] = static_cast<std::uint16_t>(pressed ? (before | mask) : (before & ~mask));
    if (keys_[row] == before || (bank2 && keyMode_ != 2)) {
        return;  // the chip sees no change of a switch it does not scan
    }
    KeyReportLocked();
}

// Uses the same mapping as SetSwitch and returns false for numbers outside 1-128.
bool VirtualBoard::SwitchPressed(int number) const {
    if (number < 1 || number > 128) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    bool bank2 = number > 64;
    int index = bank2 ? number - 65 : number - 1;
    int bit = index % 8 + (bank2 ? 8 : 0);
    return (keys_[static_cast<std::size_t>(index / 8)] >> bit) & 1;
}

bool VirtualBoard::LedMatrixOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ledOn_;
}

int VirtualBoard::KeyMatrixMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyMode_;
}

bool VirtualBoard::I2cModeOn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return i2cOn_;
}

std::array<std::array<std::uint8_t, 4>, 8> VirtualBoard::LedRows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
}

// LEDs are numbered down each column: numbers 1-8 are column 0, rows 0-7. Number 10 is row 1,
// column 1, which is byte 0 bit 1.
bool VirtualBoard::Led(int number) const {
    if (number < 1 || number > 256) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    int row = (number - 1) % 8;
    int column = (number - 1) / 8;
    return (rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column / 8)] >>
            (column % 8)) &
           1;
}

// The caller must hold mutex_. Row r of the column becomes bit r of the result, and a column
// outside 0-31 reads as 0.
std::uint8_t VirtualBoard::ColumnSegmentsLocked(int column) const {
    if (column < 0 || column > 31) {
        return 0;
    }
    std::uint8_t segments = 0;
    for (std::size_t row = 0; row < 8; ++row) {
        if ((rows_[row][static_cast<std::size_t>(column / 8)] >> (column % 8)) & 1) {
            segments = static_cast<std::uint8_t>(segments | (1u << row));
        }
    }
    return segments;
}

std::uint8_t VirtualBoard::ColumnSegments(int column) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ColumnSegmentsLocked(column);
}

// Bit 7 of a column is shown as a '.' after its character. Columns out of range read as 0 and so
// appear as spaces.
std::string VirtualBoard::DisplayText(int firstColumn, int count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (int column = firstColumn; column < firstColumn + count; ++column) {
        std::uint8_t segments = ColumnSegmentsLocked(column);
        text.push_back(CharacterOf(segments & 0x7F));
        if (segments & 0x80) {
            text.push_back('.');
        }
    }
    return text;
}

// Returns 0 for any interface number other than 0 or 1.
int VirtualBoard::InputWaits(int interfaceNumber) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interfaceNumber == 0 || interfaceNumber == 1 ? inputWaits_[interfaceNumber] : 0;
}

// Covers only interface 1 reports since the last ClearReceived.
int VirtualBoard::ReceivedCount(std::uint8_t reportId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(reportId);
    return it == counts_.end() ? 0 : it->second;
}

std::vector<std::vector<std::uint8_t>> VirtualBoard::ReceivedReports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void VirtualBoard::ClearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    counts_.clear();
}

// The observer is invoked under mutex_; see Output.
void VirtualBoard::SetOutputObserver(OutputObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    outputObserver_ = std::move(observer);
}

// The settings persist until changed. While set, every write or read reply carries the 0x80 error
// bit.
void VirtualBoard::SetI2cErrors(bool onWrite, bool onRead) {
    std::lock_guard<std::mutex> lock(mutex_);
    i2cWriteError_ = onWrite;
    i2cReadError_ = onRead;
}

// Replaces any remaining count rather than adding to it. The count is consumed by writes on either
// interface.
void VirtualBoard::TimeOutWrites(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeTimeouts_ = count;
}

// Replaces the count and wakes blocked readers, so they fail right away instead of waiting for
// data.
void VirtualBoard::FailReads(int interfaceNumber, int count) {
    if (interfaceNumber < 0 || interfaceNumber > 1) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    readFailures_[interfaceNumber] = count;
    changed_.notify_all();
}

// Affects only later Connect calls; existing connections keep working.
void VirtualBoard::SetOpenFails(bool fails) {
    std::lock_guard<std::mutex> lock(mutex_);
    openFails_ = fails;
}

}  // namespace zrx
