// A simulated controller board that speaks the board's reports byte for byte: two HID
// interfaces under one parent (5-byte I/O-port reports and 8-byte special-mode reports), an
// LED matrix of 8 rows x 32 columns, a key matrix of 8 x 16 switches, and I2C EEPROMs.
// Faults can be injected; everything it received is counted.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace zrx {

struct VirtualBoardConfig {
    std::uint16_t vendorId = 0x1FD1;
    std::uint16_t productId = 0x03E8;
    std::string serial = "0000082E";  // empty: a device without a serial number
    bool bothInterfaces = true;       // false: only the special-mode interface (as other
                                      // vendors' single-interface devices)
};

using EepromImage = std::array<std::uint8_t, 256>;

// What a board's identity EEPROM holds.
struct EepromIdentity {
    struct Range {
        std::uint8_t first = 0;
        std::uint8_t last = 0;
    };
    std::uint8_t modelHigh = 0x4C;
    std::uint8_t modelLow = 0x5A;
    std::uint32_t flags = 0;                          // bytes 0x65, 0x66, 0x90, 0x91, low to high
    Range rangeA;                                     // 0x69, 0x6A
    Range rangeB;                                     // 0x7B, 0x7C
    Range rangeC;                                     // 0x67, 0x68
    Range rangeD;                                     // 0x63, 0x64
    std::uint8_t revision = 1;                        // 0x7F
    std::array<std::uint8_t, 3> date = {12, 16, 26};  // 0x83..0x85
};

// An image with the identity at its addresses and 0xFF elsewhere.
EepromImage MakeEeprom(const EepromIdentity& identity);
// A blank (never programmed) EEPROM: all 0xFF.
EepromImage BlankEeprom();

// Identities of panels as they left the factory.
namespace eeprom_presets {
EepromIdentity RadioPanel();        // model 4C5A
EepromIdentity MultiRadioPanel();   // model 3318
EepromIdentity TransponderPanel();  // model 3305 with its ranges, flags 0x0501
// Transponder boards shipped with a radio panel's model bytes; on serials 0000082E and
// 0000082F the library must report them as transponders.
EepromIdentity MisprogrammedTransponder();
// Model 330A of a revision below 5, whose range D the library corrects.
EepromIdentity EarlyModel330A();
// Model 331A, to which the library adds flag bits 16 and 17.
EepromIdentity Model331A();
}  // namespace eeprom_presets

class VirtualBoard : public std::enable_shared_from_this<VirtualBoard> {
  public:
    static constexpr std::size_t kInputLength[2] = {5, 8};
    static constexpr std::size_t kOutputLength[2] = {5, 8};

    VirtualBoard(const VirtualBoardConfig& config, int number);
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    std::uint16_t VendorId() const { return config_.vendorId; }
    std::uint16_t ProductId() const { return config_.productId; }
    const std::string& Serial() const { return config_.serial; }
    int InterfaceCount() const { return config_.bothInterfaces ? 2 : 1; }
    // Interface numbers of this device, in the system's order.
    int InterfaceNumber(int index) const { return config_.bothInterfaces ? index : 1; }
    std::string InterfacePath(int interfaceNumber) const;
    std::string ParentKey() const;
    HidDeviceInfo Info(int interfaceNumber) const;

    // --- EEPROMs (index 1..8); a board starts with a blank EEPROM at index 1 only.
    void SetEeprom(int index, const EepromImage& image);
    void RemoveEeprom(int index);

    // --- Switches 1..64 (bank 1) and 65..128 (bank 2). While the key matrix scans, a change
    // of a scanned switch and a request (0x19) send every report of the mode: 0x19 and 0x1A,
    // and in dual-bank mode 0x1B and 0x1C. The chip's order is not documented; the test
    // chooses where 0x19 goes.
    enum class KeyReportOrder { Report19Last, Report19First };
    void SetKeyReportOrder(KeyReportOrder order);
    void SetSwitch(int number, bool pressed);
    void Press(int number) { SetSwitch(number, true); }
    void Release(int number) { SetSwitch(number, false); }
    bool SwitchPressed(int number) const;

    // --- Any input report, as the chip would send it, to every open connection.
    void SendInput(int interfaceNumber, const std::vector<std::uint8_t>& report);

    // --- What the board shows and which modes it is in.
    bool LedMatrixOn() const;
    int KeyMatrixMode() const;
    bool I2cModeOn() const;
    std::array<std::array<std::uint8_t, 4>, 8> LedRows() const;
    bool Led(int number) const;  // 1..256, numbered as SetLed numbers them
    // Segments of digit column 0..31 (bit n = matrix row n).
    std::uint8_t ColumnSegments(int column) const;
    // The characters columns first..first+count-1 show, a point after a digit whose point is
    // lit, a space for a dark digit and '?' for a pattern that is no character.
    std::string DisplayText(int firstColumn, int count) const;

    // --- What it received on the special-mode interface (reports that reached the board).
    int ReceivedCount(std::uint8_t reportId) const;
    std::vector<std::vector<std::uint8_t>> ReceivedReports() const;
    void ClearReceived();
    // Reads begun on the interface by every connection: a reader that waits in steps shows
    // here even while nothing arrives.
    int InputWaits(int interfaceNumber) const;

    // Sees every whole report written to either interface, in the order the board takes them.
    // It runs under the board's lock, on the writer's thread: it must not call the board.
    using OutputObserver =
        std::function<void(int interfaceNumber, const std::uint8_t* report, std::size_t length)>;
    void SetOutputObserver(OutputObserver observer);

    // --- Faults.
    void SetI2cErrors(bool onWrite, bool onRead);    // error bit in the 0x02 / 0x03 replies
    void TimeOutWrites(int count);                   // the next `count` writes time out
    void FailReads(int interfaceNumber, int count);  // the interface's next `count` reads fail
    void SetOpenFails(bool fails);

    // Used by VirtualHid.
    bool Present(int interfaceNumber) const;
    void SetPresent(int interfaceNumber, bool present);
    std::unique_ptr<HidConnection> Connect(int interfaceNumber);
    int OpenConnections() const;

  private:
    struct Endpoint;
    class Connection;
    friend class Connection;

    using Report = std::vector<std::uint8_t>;

    HidIoResult Output(int interfaceNumber, const unsigned char* data, std::size_t length);
    HidIoResult Input(Endpoint& endpoint, unsigned char* out, std::size_t length, int timeoutMs);
    void Cancel(Endpoint& endpoint);
    void DeliverLocked(int interfaceNumber, Report report);
    void KeyReportLocked();
    void I2cLocked(const unsigned char* data);
    std::uint8_t ColumnSegmentsLocked(int column) const;

    const VirtualBoardConfig config_;
    const int number_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool present_[2] = {true, true};
    std::vector<std::weak_ptr<Endpoint>> endpoints_[2];

    bool ledOn_ = false;
    std::array<std::array<std::uint8_t, 4>, 8> rows_{};
    int keyMode_ = 0;
    std::array<std::uint16_t, 8> keys_{};
    KeyReportOrder keyOrder_ = KeyReportOrder::Report19Last;
    bool i2cOn_ = false;
    std::map<int, EepromImage> eeproms_;
    std::map<int, std::uint8_t> pointers_;
    bool i2cWriteError_ = false;
    bool i2cReadError_ = false;

    int writeTimeouts_ = 0;
    int readFailures_[2] = {0, 0};
    int inputWaits_[2] = {0, 0};
    bool openFails_ = false;

    OutputObserver outputObserver_;
    std::map<std::uint8_t, int> counts_;
    std::vector<Report> received_;
};

}  // namespace zrx
