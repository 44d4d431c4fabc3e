// HID report transport: find HID interfaces, open one, read and write its reports with
// time-outs. Windows: hid.dll, setupapi.dll and cfgmgr32.dll with overlapped file I/O.
// Stand-in: virtual boards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zrx {

// One HID interface as enumeration sees it.
struct HidDeviceInfo {
    std::string path;  // device interface path (UTF-8)
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
    // Report lengths from the interface's capabilities, report id byte included.
    std::uint16_t inputReportLength = 0;
    std::uint16_t outputReportLength = 0;
    // Names the parent device node; the interfaces of one USB device share it. Where the
    // system gives one it is the node's device instance path, the same in every program.
    std::string parentKey;
    // The USB serial number string as read into an 18-byte buffer (at most 9 UTF-16 units,
    // empty when it cannot be read), and the first units of string descriptor 0.
    std::u16string serialNumber;
    std::u16string indexedString0;
};

enum class HidIoStatus {
    Ok,
    TimedOut,   // nothing within the time-out
    Failed,     // the transfer failed; the device may still be there
    Gone,       // the device has been removed
    Cancelled,  // Cancel() was called
};

struct HidIoResult {
    HidIoStatus status = HidIoStatus::Failed;
    std::size_t bytes = 0;
};

// An open HID interface. One thread reads and one thread at a time writes; Cancel() may be
// called from any thread.
class HidConnection {
  public:
    virtual ~HidConnection() = default;

    // Reads one input report into `out` (`length` = the input report length). A read that
    // times out stays pending: the next call goes on waiting for the same report, so no
    // report is lost between calls. timeoutMs < 0 waits without limit.
    virtual HidIoResult ReadReport(unsigned char* out, std::size_t length, int timeoutMs) = 0;

    // Writes one output report (`length` = the output report length). A write that does not
    // complete within the time-out is cancelled. timeoutMs < 0 waits without limit.
    virtual HidIoResult WriteReport(const unsigned char* data, std::size_t length,
                                    int timeoutMs) = 0;

    // Ends the connection's I/O: a read or write waiting now, and every later one, returns
    // Cancelled.
    virtual void Cancel() = 0;
};

class HidTransport {
  public:
    virtual ~HidTransport() = default;

    // Makes the system's HID services usable (loads them where they are loaded at run time).
    // False when any of them is missing; then nothing else works until a Load() succeeds.
    virtual bool Load() = 0;
    virtual void Unload() = 0;

    // Every HID interface present now, in the system's order. `accept` is asked with the
    // vendor and product id of each interface whose attributes can be read; only accepted
    // interfaces are examined further (capabilities, parent, strings) and returned.
    virtual std::vector<HidDeviceInfo> Enumerate(
        const std::function<bool(std::uint16_t vendorId, std::uint16_t productId)>& accept) = 0;

    // Opens an interface for reading and writing (with room for 128 buffered input reports).
    // Null when it cannot be opened.
    virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
};

}  // namespace zrx
