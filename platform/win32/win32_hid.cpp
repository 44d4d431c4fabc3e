/*
 * Finds HID devices and opens them for overlapped report I/O, calling hid, cfgmgr32 and setupapi
 * through pointers looked up at run time. Load and Unload keep a count: the first successful Load
 * fills an Api, the last Unload frees it, and Enumerate and Open return nothing while it is
 * absent; all four hold mutex_. Enumerate walks the HID interfaces present now, probes each path
 * for vendor and product, and reports the accepted ones with a parent key, report lengths and
 * strings. Open returns a Win32HidConnection with separate read and write handles, where reads,
 * writes and a Cancel from another thread share one manual-reset cancel event.
 */
#include "platform/win32/win32_hid.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zrx {

namespace {

// The HID, device set-up and configuration manager declarations this adapter needs.
struct HiddAttributes {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
};

struct HidpCaps {
    USHORT Usage;
    USHORT UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT Counts[10];
};
// HidP_GetCaps fills this whole record, so its layout must stay at 64 bytes; only the report
// lengths are read from it.
static_assert(sizeof(HidpCaps) == 64, "the capability record is 64 bytes");

struct DeviceInterfaceData {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};

struct DeviceInfoData {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};

// The detail record is a DWORD size and the path; 32-bit set-up packs it to 5 bytes.
constexpr DWORD kDetailRecordSize = sizeof(void*) == 8 ? 8 : 5;
// The ANSI path follows the leading DWORD size field, four bytes in.
constexpr DWORD kDetailPathOffset = sizeof(DWORD);
constexpr DWORD kPresent = 0x02;
constexpr DWORD kDeviceInterface = 0x10;
constexpr LONG kHidpStatusSuccess = 0x00110000;
constexpr DWORD kConfigSuccess = 0;
// Number of input reports the system queues for the read handle, set in Open.
constexpr ULONG kInputBuffers = 128;
// Buffer sizes in bytes for the serial number and for string 0; as wchar_t arrays they hold 9 and
// 256 units.
constexpr ULONG kSerialBytes = 18;
constexpr ULONG kStringBytes = 512;
constexpr DWORD kErrorNoSuchDevice = 433;
constexpr ULONG kDeviceIdLength = 200;  // the longest device instance path, terminator aside

using GetAttributesFn = BOOLEAN(WINAPI*)(HANDLE, HiddAttributes*);
using GetHidGuidFn = void(WINAPI*)(GUID*);
using GetPreparsedDataFn = BOOLEAN(WINAPI*)(HANDLE, void**);
using GetCapsFn = LONG(WINAPI*)(void*, HidpCaps*);
using FreePreparsedDataFn = BOOLEAN(WINAPI*)(void*);
using GetNumInputBuffersFn = BOOLEAN(WINAPI*)(HANDLE, ULONG*);
using SetNumInputBuffersFn = BOOLEAN(WINAPI*)(HANDLE, ULONG);
using GetSerialNumberStringFn = BOOLEAN(WINAPI*)(HANDLE, void*, ULONG);
using GetIndexedStringFn = BOOLEAN(WINAPI*)(HANDLE, ULONG, void*, ULONG);
using GetParentFn = DWORD(WINAPI*)(DWORD*, DWORD, ULONG);
using GetDeviceIdFn = DWORD(WINAPI*)(DWORD, char*, ULONG, ULONG);
using GetDeviceInterfaceDetailFn = BOOL(WINAPI*)(void*, DeviceInterfaceData*, void*, DWORD, DWORD*,
                                                 DeviceInfoData*);
using GetClassDevsFn = void*(WINAPI*)(const GUID*, const char*, HWND, DWORD);
using EnumDeviceInterfacesFn = BOOL(WINAPI*)(void*, DeviceInfoData*, const GUID*, DWORD,
                                             DeviceInterfaceData*);
using DestroyDeviceInfoListFn = BOOL(WINAPI*)(void*);

// Looks up an export and stores it in *out; a null module or a missing export stores null and
// returns false.
template <typename Fn>
bool Take(HMODULE module, const char* name, Fn* out) {
    FARPROC proc = module ? ::GetProcAddress(module, name) : nullptr;
    static_assert(sizeof(proc) == sizeof(Fn), "function pointers of one size");
    std::memcpy(out, &proc, sizeof proc);
    return proc != nullptr;
}

// Converts text in codePage to UTF-16; an empty input or a failed size query gives an empty
// string.
std::wstring Widen(UINT codePage, const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    int length =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                              length);
    }
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return std::string();
    }
    int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0],
                              length, nullptr, nullptr);
    }
    return text;
}

// Copies units up to the first NUL or to capacity, whichever comes first, so an unterminated
// buffer is still read within its bounds.
std::u16string UpToNul(const wchar_t* units, std::size_t capacity) {
    std::u16string text;
    for (std::size_t i = 0; i < capacity && units[i] != 0; ++i) {
        text.push_back(static_cast<char16_t>(units[i]));
    }
    return text;
}

// Errors that mean the device was unplugged become Gone; any other error is Failed.
HidIoStatus StatusOf(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case kErrorNoSuchDevice:
            return HidIoStatus::Gone;
        default:
            return HidIoStatus::Failed;
    }
}

// A negative timeout waits forever: -1 gives INFINITE, while 250 waits 250 ms.
DWORD WaitTime(int timeoutMs) {
    return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

// One interface: an overlapped handle for reading and one for writing.
class Win32HidConnection : public HidConnection {
  public:
    // The events are manual-reset and start unsignalled; if any one of them fails, Ready is false.
    Win32HidConnection(HANDLE read, HANDLE write)
        : read_(read),
          write_(write),
          readEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          cancelEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Win32HidConnection() override {
        // Cancel sets the cancel event first, so that a thread blocked in a read or a write wakes
        // up.
        Cancel();
        if (readPending_) {
            // The system still owns the buffer until the read is cancelled and done.
            DWORD bytes = 0;
            ::CancelIoEx(read_, &readOverlapped_);
            ::GetOverlappedResult(read_, &readOverlapped_, &bytes, TRUE);
        }
        for (HANDLE handle : {read_, write_}) {
            ::CloseHandle(handle);
        }
        for (HANDLE handle : {readEvent_, writeEvent_, cancelEvent_}) {
            if (handle) {
                ::CloseHandle(handle);
            }
        }
    }
    Win32HidConnection(const Win32HidConnection&) = delete;
    Win32HidConnection& operator=(const Win32HidConnection&) = delete;

    bool Ready() const { return readEvent_ && writeEvent_ && cancelEvent_; }

    HidIoResult ReadReport(unsigned char* out, std::size_t length, int timeoutMs) override {
        // Once cancelled, a connection refuses every later read and write.
        if (cancelled_) {
            return {HidIoStatus::Cancelled, 0};
        }
        // A read left pending by a timeout is resumed, not restarted; its buffer keeps the length
        // of the call that started it.
        if (!readPending_) {
            readBuffer_.assign(length, 0);
            std::memset(&readOverlapped_, 0, sizeof readOverlapped_);
            readOverlapped_.hEvent = readEvent_;
            ::ResetEvent(readEvent_);
            // With overlapped I/O, a false return with ERROR_IO_PENDING only means the read goes
            // on; any other error ends the call with no read pending.
            if (!::ReadFile(read_, readBuffer_.data(), static_cast<DWORD>(length), nullptr,
                            &readOverlapped_)) {
                DWORD error = ::GetLastError();
                if (error != ERROR_IO_PENDING) {
                    return {StatusOf(error), 0};
                }
            }
            readPending_ = true;
        }
        HANDLE waits[2] = {readEvent_, cancelEvent_};
        // Index 0 is the read finishing and index 1 is a Cancel from any thread; whichever fires
        // first decides the result.
        DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, WaitTime(timeoutMs));
        if (woken == WAIT_TIMEOUT) {
            return {HidIoStatus::TimedOut, 0};  // the read stays pending for the next call
        }
        DWORD bytes = 0;
        // On a cancel or a failed wait, the read is cancelled and awaited, so the system no longer
        // writes into readBuffer_ once readPending_ is cleared.
        if (woken != WAIT_OBJECT_0) {
            ::CancelIoEx(read_, &readOverlapped_);
            ::GetOverlappedResult(read_, &readOverlapped_, &bytes, TRUE);
            readPending_ = false;
            return {woken == WAIT_OBJECT_0 + 1 ? HidIoStatus::Cancelled : HidIoStatus::Failed, 0};
        }
        // The read event is already signalled, so this call does not wait.
        BOOL done = ::GetOverlappedResult(read_, &readOverlapped_, &bytes, FALSE);
        DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
        readPending_ = false;
        if (!done) {
            return {StatusOf(error), 0};
        }
        // Example: a read started with length 65 and resumed with length 64 that receives 65 bytes
        // copies 64.
        std::size_t copied = bytes < length ? bytes : length;
        std::memcpy(out, readBuffer_.data(), copied);
        return {HidIoStatus::Ok, copied};
    }

    HidIoResult WriteReport(const unsigned char* data, std::size_t length, int timeoutMs) override {
        if (cancelled_) {
            return {HidIoStatus::Cancelled, 0};
        }
        // The data is copied because the system reads from this buffer until the write completes;
        // unlike a read, every write starts afresh.
        writeBuffer_.assign(data, data + length);
        std::memset(&writeOverlapped_, 0, sizeof writeOverlapped_);
        writeOverlapped_.hEvent = writeEvent_;
        ::ResetEvent(writeEvent_);
        if (!::WriteFile(write_, writeBuffer_.data(), static_cast<DWORD>(length), nullptr,
                         &writeOverlapped_)) {
            DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                return {StatusOf(error), 0};
            }
        }
        HANDLE waits[2] = {writeEvent_, cancelEvent_};
        DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, WaitTime(timeoutMs));
        DWORD bytes = 0;
        // A timeout here cancels the write and waits for it, unlike a read, which is left pending.
        if (woken != WAIT_OBJECT_0) {
            ::CancelIoEx(write_, &writeOverlapped_);
            ::GetOverlappedResult(write_, &writeOverlapped_, &bytes, TRUE);
            if (woken == WAIT_OBJECT_0 + 1) {
                return {HidIoStatus::Cancelled, 0};
            }
            return {woken == WAIT_TIMEOUT ? HidIoStatus::TimedOut : HidIoStatus::Failed, 0};
        }
        if (!::GetOverlappedResult(write_, &writeOverlapped_, &bytes, FALSE)) {
            return {StatusOf(::GetLastError()), 0};
        }
        // A completed write of zero bytes counts as Failed.
        return {bytes > 0 ? HidIoStatus::Ok : HidIoStatus::Failed, bytes};
    }

    void Cancel() override {
        // Callable from any thread: the flag turns away new calls, and the manual-reset event
        // stays signalled to wake any call already waiting.
        cancelled_ = true;
        ::SetEvent(cancelEvent_);
    }

  private:
    HANDLE read_;
    HANDLE write_;
    HANDLE readEvent_;
    HANDLE writeEvent_;
    HANDLE cancelEvent_;
    std::atomic<bool> cancelled_{false};
    // Reader side.
    OVERLAPPED readOverlapped_{};
    // True while a ReadFile started by ReadReport has not been collected; readOverlapped_ and
    // readBuffer_ must not be touched until then.
    bool readPending_ = false;
    std::vector<unsigned char> readBuffer_;
    // Writer side.
    OVERLAPPED writeOverlapped_{};
    std::vector<unsigned char> writeBuffer_;
};

}  // namespace

// Holds the three libraries and the exports that Enumerate and Open call; destroying it frees the
// libraries, so the pointers are only usable while it exists.
struct Win32Hid::Api {
    HMODULE hid = nullptr;
    HMODULE cfgmgr = nullptr;
    HMODULE setup = nullptr;
    GetAttributesFn getAttributes = nullptr;
    GetHidGuidFn getHidGuid = nullptr;
    GetPreparsedDataFn getPreparsedData = nullptr;
    GetCapsFn getCaps = nullptr;
    FreePreparsedDataFn freePreparsedData = nullptr;
    GetNumInputBuffersFn getNumInputBuffers = nullptr;
    SetNumInputBuffersFn setNumInputBuffers = nullptr;
    GetSerialNumberStringFn getSerialNumberString = nullptr;
    GetIndexedStringFn getIndexedString = nullptr;
    GetParentFn getParent = nullptr;
    GetDeviceIdFn getDeviceId = nullptr;  // optional
    GetDeviceInterfaceDetailFn getDeviceInterfaceDetail = nullptr;
    GetClassDevsFn getClassDevs = nullptr;
    EnumDeviceInterfacesFn enumDeviceInterfaces = nullptr;
    DestroyDeviceInfoListFn destroyDeviceInfoList = nullptr;

    ~Api() {
        for (HMODULE module : {hid, cfgmgr, setup}) {
            if (module) {
                ::FreeLibrary(module);
            }
        }
    }

    // Loads all three libraries and takes every export. CM_Get_Device_IDA is left out of the
    // result, so Load fails only when a required export is missing; a library that did not load
    // leaves all of its pointers null.
    bool Load() {
        hid = ::LoadLibraryW(L"hid.dll");
        cfgmgr = ::LoadLibraryW(L"cfgmgr32.dll");
        setup = ::LoadLibraryW(L"setupapi.dll");
        bool all = true;
        all &= Take(hid, "HidD_GetAttributes", &getAttributes);
        all &= Take(hid, "HidD_GetHidGuid", &getHidGuid);
        all &= Take(hid, "HidD_GetPreparsedData", &getPreparsedData);
        all &= Take(hid, "HidP_GetCaps", &getCaps);
        all &= Take(hid, "HidD_FreePreparsedData", &freePreparsedData);
        all &= Take(hid, "HidD_GetNumInputBuffers", &getNumInputBuffers);
        all &= Take(hid, "HidD_SetNumInputBuffers", &setNumInputBuffers);
        all &= Take(hid, "HidD_GetSerialNumberString", &getSerialNumberString);
        all &= Take(hid, "HidD_GetIndexedString", &getIndexedString);
        all &= Take(cfgmgr, "CM_Get_Parent", &getParent);
        Take(cfgmgr, "CM_Get_Device_IDA", &getDeviceId);
        all &= Take(setup, "SetupDiGetDeviceInterfaceDetailA", &getDeviceInterfaceDetail);
        all &= Take(setup, "SetupDiGetClassDevsA", &getClassDevs);
        all &= Take(setup, "SetupDiEnumDeviceInterfaces", &enumDeviceInterfaces);
        all &= Take(setup, "SetupDiDestroyDeviceInfoList", &destroyDeviceInfoList);
        return all;
    }
};

Win32Hid::Win32Hid() = default;
Win32Hid::~Win32Hid() = default;

bool Win32Hid::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first successful Load builds the Api; each later one only adds to the count.
    if (!api_) {
        auto api = std::make_unique<Api>();
        if (!api->Load()) {
            return false;  // the libraries go with `api`
        }
        api_ = std::move(api);
    }
    ++loads_;
    return true;
}

void Win32Hid::Unload() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An Unload without a matching Load leaves the count at zero.
    if (loads_ > 0 && --loads_ == 0) {
        api_.reset();
    }
}

std::vector<HidDeviceInfo> Win32Hid::Enumerate(
    const std::function<bool(std::uint16_t, std::uint16_t)>& accept) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HidDeviceInfo> found;
    if (!api_) {
        return found;
    }
    const Api& api = *api_;
    GUID hidClass{};
    api.getHidGuid(&hidClass);
    // Asks only for devices present now, listed by their interfaces.
    void* set = api.getClassDevs(&hidClass, nullptr, nullptr, kPresent | kDeviceInterface);
    if (set == INVALID_HANDLE_VALUE || set == nullptr) {
        return found;
    }
    for (DWORD index = 0;; ++index) {
        DeviceInterfaceData data{};
        data.cbSize = sizeof data;
        if (!api.enumDeviceInterfaces(set, nullptr, &hidClass, index, &data)) {
            break;
        }
        DWORD needed = 0;
        api.getDeviceInterfaceDetail(set, &data, nullptr, 0, &needed, nullptr);
        // The first call only reports the size needed; a size no larger than the size field leaves
        // no room for a path.
        if (needed <= kDetailPathOffset) {
            continue;
        }
        // Example: needed = 90 gives 90/4 + 2 = 24 DWORDs, 96 bytes, so the zeroed tail ends the
        // path even without a terminator.
        std::vector<DWORD> detail(needed / sizeof(DWORD) + 2, 0);  // DWORD-aligned, zeroed
        // The record's first field must hold the fixed record size before the second call fills in
        // the path.
        detail[0] = kDetailRecordSize;
        DeviceInfoData device{};
        device.cbSize = sizeof device;
        if (!api.getDeviceInterfaceDetail(set, &data, detail.data(), needed, nullptr, &device)) {
            continue;
        }
        const char* ansiPath = reinterpret_cast<const char*>(detail.data()) + kDetailPathOffset;
        // The path arrives in the ANSI code page and is widened for CreateFileW, then stored as
        // UTF-8, which Open widens back.
        std::wstring path = Widen(CP_ACP, ansiPath);
        HANDLE probe =
            ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            // No access rights are needed to read the attributes.
            probe = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        }
        if (probe == INVALID_HANDLE_VALUE) {
            continue;
        }
        HiddAttributes attributes{};
        attributes.Size = sizeof attributes;
        // Devices whose attributes cannot be read, or that accept turns down, are skipped and
        // their handle closed.
        if (!api.getAttributes(probe, &attributes) ||
            !accept(attributes.VendorID, attributes.ProductID)) {
            ::CloseHandle(probe);
            continue;
        }
        HidDeviceInfo info;
        info.path = Utf8(path);
        info.vendorId = attributes.VendorID;
        info.productId = attributes.ProductID;
        info.versionNumber = attributes.VersionNumber;
        DWORD parent = 0;
        // Interfaces under the same parent get the same parentKey.
        if (api.getParent(&parent, device.DevInst, 0) == kConfigSuccess) {
            // The parent's device instance path names the board in every program; the node
            // handle only within this one.
            char id[kDeviceIdLength + 1] = {};
            if (api.getDeviceId &&
                api.getDeviceId(parent, id, kDeviceIdLength + 1, 0) == kConfigSuccess && id[0]) {
                info.parentKey = id;
            } else {
                char key[16];
                // Used when the id is unavailable or empty: the node handle as eight hex digits,
                // so 0x1A2B becomes 00001A2B.
                std::snprintf(key, sizeof key, "%08lX", static_cast<unsigned long>(parent));
                info.parentKey = key;
            }
        } else {
            info.parentKey = "?" + info.path;  // pairs with nothing
        }
        void* preparsed = nullptr;
        if (api.getPreparsedData(probe, &preparsed)) {
            HidpCaps caps{};
            // The report lengths keep their defaults when the capabilities cannot be read.
            if (api.getCaps(preparsed, &caps) == kHidpStatusSuccess) {
                info.inputReportLength = caps.InputReportByteLength;
                info.outputReportLength = caps.OutputReportByteLength;
            }
            api.freePreparsedData(preparsed);
        }
        wchar_t serial[kSerialBytes / sizeof(wchar_t)] = {};
        if (api.getSerialNumberString(probe, serial, kSerialBytes)) {
            info.serialNumber = UpToNul(serial, sizeof serial / sizeof serial[0]);
        }
        wchar_t string0[kStringBytes / sizeof(wchar_t)] = {};
        if (api.getIndexedString(probe, 0, string0, kStringBytes)) {
            info.indexedString0 = UpToNul(string0, sizeof string0 / sizeof string0[0]);
        }
        ::CloseHandle(probe);
        found.push_back(std::move(info));
    }
    // The set is destroyed only after the loop; every probe handle was already closed inside it.
    api.destroyDeviceInfoList(set);
    return found;
}

std::unique_ptr<HidConnection> Win32Hid::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!api_) {
        return nullptr;
    }
    std::wstring wide = Widen(CP_UTF8, path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Separate overlapped handles for reading and writing let a read stay pending while a write
    // runs.
    HANDLE read = ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (read == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    HANDLE write = ::CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
    if (write == INVALID_HANDLE_VALUE) {
        ::CloseHandle(read);
        return nullptr;
    }
    // The result is ignored, so a failure leaves the system's default queue length.
    api_->setNumInputBuffers(read, kInputBuffers);
    auto connection = std::make_unique<Win32HidConnection>(read, write);
    // A connection missing an event is destroyed here, and its destructor closes both handles.
    if (!connection->Ready()) {
        return nullptr;
    }
    return connection;
}

}  // namespace zrx
