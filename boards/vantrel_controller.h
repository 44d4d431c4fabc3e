// One controller board: LED-matrix output, the key-matrix switch thread, I2C EEPROM reads,
// identification and the cross-process claim, all through 8-byte reports on the board's
// special-mode interface.
//
// CVantrelController lives in two files: vantrel_controller.cpp (claim, report I/O, LED
// matrix, I2C, key matrix and the switch thread) and identification.cpp (GetModel,
// GetIdentity and the shared identity record).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards/board_identity.h"
#include "boards/device_layer.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/shell.h"

namespace zrx {

// Called on the board's switch thread with the serial number, the switch number (1..64 bank 1,
// 65..128 bank 2; 0 marks the start (state 1) and end (state 0) of a full report) and the state
// (1 pressed). Returning 0 from a per-switch call ends the switch thread.
using SwitchCallback =
    std::function<int(const char* serial, int switchNumber, int state, int userValue)>;

// What the library keeps of a board of the device layer. It never closes the layer.
class IOWarrior {
  public:
    IOWarrior(DeviceLayer& layer, DeviceHandle handle);
    IOWarrior(const IOWarrior&) = delete;
    IOWarrior& operator=(const IOWarrior&) = delete;

    DeviceHandle GetDeviceHandle() const { return handle_; }
    // The USB product id, read once.
    std::uint16_t GetProductId();
    // The serial number (8 hexadecimal digits), read once; again when empty or on request.
    std::string GetSerialNumber(bool refresh = false);
    // What tells this board apart in the names of the objects programs share: the serial
    // number, or for a board without one a text made from its device instance path.
    std::string GetBoardName();

  protected:
    ~IOWarrior() = default;

    DeviceLayer& layer_;
    const DeviceHandle handle_;
    const bool notOwner_ = true;

  private:
    std::mutex usbIdentityLock_;
    std::uint16_t productId_ = 0;
    std::u16string serial_;
    std::string instancePath_;
};

class CVantrelController : public IOWarrior {
  public:
    // Output report ids.
    static constexpr unsigned char kI2cModeReport = 0x01;
    static constexpr unsigned char kI2cWriteReport = 0x02;
    static constexpr unsigned char kI2cReadReport = 0x03;
    static constexpr unsigned char kLedModeReport = 0x14;
    static constexpr unsigned char kLedRowReport = 0x15;
    static constexpr unsigned char kKeyModeReport = 0x18;
    static constexpr unsigned char kKeyRequestReport = 0x19;
    // Queue kinds of ReadWithQueue.
    static constexpr int kI2cKind = 1;
    static constexpr int kKeyMatrixKind = 4;

    // `shell` serves the controller log.
    CVantrelController(DeviceLayer& layer, DeviceHandle handle, NamedObjects& namedObjects,
                       Clock& clock, Shell& shell);
    // May run on the board's own switch thread (a callback that closes the collection): the
    // thread then ends when the callback returns.
    virtual ~CVantrelController();

    // The model text "%.02X%.02X" of the two model bytes of EEPROM `index` (1..8). Index 1
    // identifies the board (once per board on the machine: other programs' results are
    // shared); `refresh` reads the EEPROM again. False when the EEPROM cannot be read.
    bool GetModel(std::string& model, int index = 1, bool refresh = false);
    // The identity record as identification left it (all zero before).
    BoardIdentity GetIdentity();

    // Claims the board for this process: 0 claimed now, 183 another process holds it, 212
    // this controller holds it already.
    int Lock();
    void Unlock();

    // LED matrix. SetLed: LED 1..256 (row = (led - 1) mod 8, column = (led - 1) div 8).
    // Results: 0 sent or unchanged, -1 bad argument or failed write, -3 matrix off.
    bool EnableLedMatrix(bool enable);
    bool IsLedMatrixEnabled();
    int SetLed(int led, bool on);
    // Seven-segment text from digit column `position` (1-based); a "." lights the point of
    // the digit before it. width -1 = the text's own digit count; justify 0 left, 1 right.
    int WriteDisplay(int position, const char* text, int width = -1, int justify = 0,
                     char pad = ' ');
    static constexpr int kLedMatrixRows = 8;
    // One matrix row (0..7); a column byte of -1 keeps what the row shows.
    int WriteRow(int row, int byte0, int byte1, int byte2, int byte3);

    // Key matrix and its switch thread (see SwitchCallback). Dual bank needs product 0x03EA.
    // Safe from several threads; from the board's own switch callback both return false.
    bool EnableSwitches(bool enable, SwitchCallback callback, int userValue, bool dualBank);
    bool DisableSwitches();
    bool SwitchesEnabled() const { return keyEnabled_; }
    int KeyMatrixMode() const { return keyMode_; }
    // False once the switch thread has ended (stopped, a callback returned 0, board gone).
    bool SwitchThreadRunning();

    // I2C: the mode (shared by all programs through a named marker), single transactions,
    // and EEPROM reads of 1..4 bytes from EEPROM index 1..8. Each runs under the board's
    // cross-process I2C lock and gives up when a reply does not come within a bounded time
    // (last error 1460); only replies to this program's own request are taken.
    bool IsI2cModeOn();
    bool SetI2cMode(bool on);
    int I2cWrite(const unsigned char report[8]);
    int I2cRead(unsigned char reply[8]);
    bool ReadEeprom(int index, int address, unsigned char* out1, unsigned char* out2 = nullptr,
                    unsigned char* out3 = nullptr, unsigned char* out4 = nullptr);

    // Raw report I/O on interface 0 or 1. Write returns the bytes written; ReadWithQueue
    // returns 8 when a report of `kind` (1..8) was delivered, sorting other reports into
    // their queues, else the device layer's result (-1 for a bad kind). An exception inside
    // either is written to the controller log and gives -1.
    int Write(int interfaceNumber, const unsigned char* data, std::size_t length);
    int ReadWithQueue(int kind, int interfaceNumber, unsigned char* out, std::size_t length);

    // Stops reads and the switch thread, switches the LED matrix off while the board is
    // there, empties the queues, and gives up the I2C marker and the shared identity. The
    // claim stays until Unlock or destruction. From the board's own switch callback it only
    // asks the thread to end.
    void Shutdown();

  private:
    using Report = std::array<unsigned char, 8>;
    static constexpr std::size_t kQueueCount = 9;
    static constexpr std::size_t kQueueLimit = 128;
    // What the switch thread shares with its controller; it outlives a controller destroyed
    // from the thread's own callback, so the thread can see that and touch nothing more.
    struct SwitchThreadLife {
        std::atomic<bool> controllerGone{false};
    };

    void MapError();
    int WriteUnguarded(int interfaceNumber, const unsigned char* data, std::size_t length);
    // ReadSorted with exceptions written to the controller log (-1).
    int ReadQueued(int kind, int interfaceNumber, unsigned char* out, std::size_t length,
                   int timeoutMs, bool retry, const unsigned* wakeMark = nullptr);
    // Waits for a report of `kind` (0: none, only sorts what arrives) for at most
    // `timeoutMs` (< 0: no limit; the device is read with the board's read time-out then).
    // `retry`: go on after a read that timed out. One thread reads the device at a time and
    // sorts every report into its queue for the others. With a `wakeMark` (from
    // ReaderWakeMark) the wait also ends, with last error 995, once WakeReaders(false) has
    // been called since the mark was taken; Shutdown ends every wait.
    int ReadSorted(int kind, int interfaceNumber, unsigned char* out, std::size_t length,
                   int timeoutMs, bool retry, const unsigned* wakeMark);
    // Wakes the readers: `stop` ends every read (Shutdown); otherwise only the reads given a
    // wake mark end, so that their thread looks at its flags.
    void WakeReaders(bool stop);
    unsigned ReaderWakeMark();
    void SortLocked(const Report& report);
    void ReportException(const char* function, const char* what);

    // The board's cross-process I2C lock, held by one thread of one program at a time; the
    // holding thread may take it again.
    class I2cLock {
      public:
        I2cLock(CVantrelController& controller, int timeoutMs, unsigned pollMs)
            : controller_(controller), held_(controller.AcquireI2cLock(timeoutMs, pollMs)) {}
        ~I2cLock() {
            if (held_) {
                controller_.ReleaseI2cLock();
            }
        }
        I2cLock(const I2cLock&) = delete;
        I2cLock& operator=(const I2cLock&) = delete;
        bool Held() const { return held_; }

      private:
        CVantrelController& controller_;
        const bool held_;
    };
    bool AcquireI2cLock(int timeoutMs, unsigned pollMs);
    void ReleaseI2cLock();
    // One I2C request and its reply, the lock held: replies that were already on their way
    // are drained first, and a reply that comes when no request is out is dropped.
    int SendI2cRequest(const unsigned char report[8]);
    // `expectedId` 0 takes any reply; otherwise replies of another id are stale and skipped.
    int ReadI2cReply(unsigned char reply[8], unsigned char expectedId);
    void DrainInput();

    // Identification (identificationLock_ held).
    bool Identify(bool refresh);
    bool ReadIdentityEeprom(EepromIdentityBytes* bytes);
    bool ReadSharedIdentity();
    bool PublishIdentity();
    void ReleaseIdentity();
    bool ReadModelBytes(int index, bool refresh, unsigned char* high, unsigned char* low);
    void ClearQueue(std::size_t index);
    int WriteRowLocked(int row, const std::array<unsigned char, 4>& bytes);
    void StopSwitchThreadLocked();  // switchControl_ held
    void StopWatcher();
    bool OnOwnSwitchThread() const;
    void SwitchThread(SwitchCallback callback, int userValue, std::string serial,
                      std::string boardName, std::shared_ptr<NamedEvent> startEvent,
                      std::shared_ptr<SwitchThreadLife> life);
    void RefreshWatcher(std::string boardName);
    // False when a callback asked to end the thread or the controller is gone.
    bool ProcessKeyReport(const std::array<std::uint16_t, 8>& rows, bool full,
                          const SwitchCallback& callback, int userValue, const std::string& serial,
                          const SwitchThreadLife& life);

    NamedObjects& named_;
    Clock& clock_;
    Shell& shell_;

    // Identity: the record, its shared block, and the model bytes of each EEPROM index.
    std::mutex identificationLock_;
    BoardIdentity identity_;
    std::unique_ptr<SharedBlock> identityBlock_;
    std::array<std::array<int, 2>, 8> modelCache_;

    std::mutex claimLock_;
    std::unique_ptr<NamedMutex> claim_;

    // LED output: the row cache and every row write, safe from several threads.
    std::mutex outputLock_;
    bool ledEnabled_ = false;
    std::array<std::array<unsigned char, 4>, 8> rowCache_{};

    // Report queues (index kind - 1; the ninth is only emptied), the reading role, and
    // whether this program has an I2C request out.
    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::array<std::deque<Report>, kQueueCount> queues_;
    bool deviceReader_ = false;
    int deviceReaderInterface_ = 0;
    unsigned readerWakes_ = 0;
    bool i2cRequestOut_ = false;
    // Shutdown counts up; a read loop that sees it change ends.
    std::atomic<unsigned> readerStops_{0};

    // The cross-process I2C lock and the marker of I2C mode.
    std::mutex i2cLockState_;
    std::thread::id i2cLockOwner_;
    int i2cLockDepth_ = 0;
    std::unique_ptr<NamedMutex> i2cGlobalLock_;
    std::mutex i2cMarkerLock_;
    std::unique_ptr<NamedMutex> i2cMarker_;

    // Key matrix. switchControl_ orders enabling and stopping from several threads.
    std::mutex switchControl_;
    std::atomic<bool> keyEnabled_{false};
    std::atomic<int> keyMode_{0};
    std::atomic<bool> switchRun_{false};
    std::atomic<bool> requestFull_{false};
    std::array<std::uint16_t, 8> previous_{};  // switch thread only
    std::thread switchThread_;
    std::shared_ptr<SwitchThreadLife> switchLife_;
    std::unique_ptr<NamedEvent> switchThreadEvent_;  // switch thread only
    std::thread watcher_;                            // started and joined by the switch thread
    // The switch thread's end, for StopSwitchThread and SwitchThreadRunning.
    std::mutex switchEndLock_;
    std::condition_variable switchEnded_;
    bool switchThreadDone_ = true;
    // The refresh watcher's stop (the switch thread's alone).
    std::unique_ptr<NamedEvent> watcherStop_;
};

}  // namespace zrx
