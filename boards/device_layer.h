// The device layer: owns the HID connections of all boards, runs one input thread per board
// interface that keeps the latest input reports in a ring, and offers report reads and writes
// with time-outs. Failures return 0/false/null and set the thread's last error: 87 for a bad
// argument or an unknown board, 1460 for a time-out, 995 for a read ended by CancelRead.
// Input threads wait on their read without limit; closing the layer cancels it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid.h"

namespace zrx {

struct EnumeratedBoard;

// A board of the layer. Handles are never reused, so a handle kept past a close of the layer
// never names another board.
enum class DeviceHandle : std::uint32_t { None = 0 };

class DeviceLayer {
  public:
    static constexpr unsigned kMaxBoards = 32;
    static constexpr std::size_t kRingReports = 128;
    static constexpr std::size_t kMaxReportLength = 64;
    static constexpr std::uint32_t kValidTag = 0x494F5761;
    static constexpr std::uint32_t kClosedTag = 0xF00FBEEF;

    // `debugOutput` receives the layer's debug messages (none when empty).
    explicit DeviceLayer(HidTransport& hid,
                         std::function<void(const std::string&)> debugOutput = nullptr);
    ~DeviceLayer();
    DeviceLayer(const DeviceLayer&) = delete;
    DeviceLayer& operator=(const DeviceLayer&) = delete;

    // Closes the layer, loads the HID services and opens every complete board found (at most
    // 32). Returns the handle of device 1, or None when no board could be opened. The layer
    // stays open without boards; it stays closed when the HID services are missing.
    DeviceHandle OpenAll();
    // Stops all input threads and closes every board; waiting reads return at once.
    void CloseAll();
    bool IsOpen() const;

    unsigned DeviceCount() const;
    // Device numbers run from 1 to DeviceCount().
    DeviceHandle GetDevice(unsigned number) const;

    std::uint16_t GetProductId(DeviceHandle handle) const;
    // True when the board has a serial number; `serial` receives it (at most 9 units).
    bool GetSerialNumber(DeviceHandle handle, std::u16string* serial) const;
    // The board's device instance path (its USB device node, parent of both interfaces): the
    // same in every program, and different for every board. Empty for an unknown handle.
    std::string GetInstancePath(DeviceHandle handle) const;
    // timeoutMs < 0 waits without limit (the initial setting).
    bool SetReadTimeout(DeviceHandle handle, int timeoutMs);
    // True while the handle names a board of the layer. A board that the system reports
    // removed is no longer valid, although its resources are freed only by CloseAll.
    bool IsValid(DeviceHandle handle) const;

    // Writes whole output reports of interface 0 or 1; returns the bytes written. One write
    // at a time in the whole process.
    std::size_t Write(DeviceHandle handle, int interfaceNumber, const void* data,
                      std::size_t length);
    // Reads whole input reports, oldest first, each waiting at most the read time-out (or
    // `timeoutMs` when given, < 0 without limit); returns the bytes read. One reader per
    // interface at a time.
    static constexpr int kBoardReadTimeout = -2;
    std::size_t Read(DeviceHandle handle, int interfaceNumber, void* out, std::size_t length,
                     int timeoutMs = kBoardReadTimeout);
    // Ends the read waiting for a report of the interface now (0 with last error 995), or,
    // when none waits, the next one to wait. For a reader that waits without limit and must
    // look at something else.
    void CancelRead(DeviceHandle handle, int interfaceNumber);

    std::size_t InputReportLength(DeviceHandle handle, int interfaceNumber) const;
    // Input reports the interface's input thread has taken in since the board was opened.
    std::uint64_t ReportsReceived(DeviceHandle handle, int interfaceNumber) const;
    std::size_t OutputReportLength(DeviceHandle handle, int interfaceNumber) const;
    // Readers waiting for a report of the interface now, and the waits begun so far (a reader
    // that waits in steps shows in the count).
    int ReadersWaiting(DeviceHandle handle, int interfaceNumber) const;
    std::uint64_t ReadWaits(DeviceHandle handle, int interfaceNumber) const;

  private:
    struct Interface;
    struct Record;

    std::shared_ptr<Record> Find(DeviceHandle handle) const;  // layer lock held
    std::shared_ptr<Record> Lookup(DeviceHandle handle) const;
    // A field of the interface that its mutex guards; T() for an unknown board or interface.
    template <typename T>
    T Guarded(DeviceHandle handle, int interfaceNumber, T Interface::*field) const;
    std::shared_ptr<Record> OpenBoard(const EnumeratedBoard& board);
    static void StopRecord(Record& record);
    static void InputThread(Record* record, Interface* itf,
                            const std::function<void(const std::string&)>* debugOutput);
    // False when no report came; `cancelled` tells whether CancelRead ended the wait.
    static bool ReadOne(Record& record, Interface& itf, unsigned char* out, int timeoutMs,
                        bool* cancelled);

    HidTransport& hid_;
    const std::function<void(const std::string&)> debugOutput_;
    std::mutex lifecycle_;  // orders OpenAll and CloseAll
    mutable std::mutex lock_;
    int mode_ = 0;
    bool loaded_ = false;
    std::vector<std::shared_ptr<Record>> records_;
    std::vector<DeviceHandle> openTable_;
};

}  // namespace zrx
