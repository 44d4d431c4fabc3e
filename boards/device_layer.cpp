/*
 * Opens every enumerated board as a record of two HID interfaces and hands out handles for reading
 * and writing them. Each interface has its own input thread, which reads reports into a ring
 * buffer and wakes readers through a condition variable. Read drains that ring one report at a
 * time, and Write sends whole reports under a lock shared by the whole process. The layer lock
 * guards the record list and the open table, and lifecycle_ keeps OpenAll and CloseAll from
 * overlapping. Records are shared pointers, so a caller that found one before CloseAll keeps it
 * alive while StopRecord stops, cancels and joins its threads.
 */
#include "boards/device_layer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "boards/enumeration.h"
#include "boards/last_error.h"

namespace zrx {

namespace {

// A function-local static shared by every layer in the process, so writes to any board and
// interface go out one at a time.
std::mutex& ProcessWriteLock() {
    static std::mutex lock;
    return lock;
}

// Shared by every layer, so each opened board gets a number not handed out before, until the
// counter wraps.
std::atomic<std::uint32_t> nextHandle{1};

// After a failed read the input thread waits this long before it reads again, rather than
// spinning on a board that keeps failing, and tells the readers once more when that read
// brings nothing within as long; then it waits without limit again.
constexpr int kFailedReadPauseMs = 250;
constexpr std::uint32_t kOpenMode = 1;  // window-less

using Report = std::array<unsigned char, DeviceLayer::kMaxReportLength>;

}  // namespace

// One HID interface of a board: its connection, the input thread reading it, and the ring that
// thread fills and Read empties.
struct DeviceLayer::Interface {
    std::string path;
    // This is the size of each report and also the number of bytes Pop copies out. OpenBoard
    // accepts only values from 1 to kMaxReportLength.
    std::size_t inputLength = 0;
    std::size_t outputLength = 0;
    std::shared_ptr<HidConnection> connection;
    std::thread inputThread;

    std::mutex readerLock;  // one reader at a time

    // Guards everything below: the ring and the signals between input thread and readers.
    std::mutex mutex;
    std::condition_variable signal;
    bool dataArrived = false;
    bool readError = false;
    bool threadEnded = false;
    bool stop = false;
    bool closing = false;
    bool cancelRead = false;  // CancelRead for a reader that was not waiting yet
    // The latest report and whether any has come. These are updated for every report read, even
    // one the ring cannot store.
    Report last{};
    bool received = false;
    std::uint64_t receivedCount = 0;
    // readersWaiting counts readers blocked in ReadOne right now; readWaits counts every wait
    // since the board opened.
    int readersWaiting = 0;
    std::uint64_t readWaits = 0;
    // Slots are allocated on first use and kept until the record is destroyed.
    std::array<std::unique_ptr<Report>, kRingReports> ring;
    std::size_t writeIndex = 0;
    std::size_t readIndex = 0;
    std::size_t count = 0;

    // False when the report is lost for want of memory.
    bool Push(const Report& report) {
        // With count at kRingReports, writeIndex equals readIndex, so both move on together and
        // count stays the same. The oldest report is overwritten.
        if (count == kRingReports) {
            // Full: the newest report takes the oldest one's place.
            *ring[writeIndex] = report;
            writeIndex = (writeIndex + 1) % kRingReports;
            readIndex = (readIndex + 1) % kRingReports;
        } else {
            // A failed allocation leaves the indices and count unchanged, so the report is simply
            // not queued.
            if (!ring[writeIndex]) {
                ring[writeIndex].reset(new (std::nothrow) Report());
                if (!ring[writeIndex]) {
                    return false;
                }
            }
            *ring[writeIndex] = report;
            writeIndex = (writeIndex + 1) % kRingReports;
            ++count;
        }
        return true;
    }

    bool Pop(unsigned char* out) {
        if (count == 0) {
            return false;
        }
        std::memcpy(out, ring[readIndex]->data(), inputLength);
        readIndex = (readIndex + 1) % kRingReports;
        // Once the ring is empty, both indices return to 0. Slot 0 was allocated by the first
        // Push, so the next Push reuses its buffer.
        if (--count == 0) {
            readIndex = 0;
            writeIndex = 0;
        }
        return true;
    }
};

// One opened board with its two interfaces. A Record lives on after CloseAll while any reader or
// writer still holds its shared pointer.
struct DeviceLayer::Record {
    std::uint32_t tag = kValidTag;  // layer lock
    DeviceHandle handle = DeviceHandle::None;
    std::string parentKey;
    int interfaceCount = 0;
    bool openedByClient = false;
    std::uint32_t openMode = kOpenMode;
    // Atomic because SetReadTimeout writes it without an interface lock while ReadOne reads it. A
    // negative value means waiting without limit.
    std::atomic<int> readTimeoutMs{-1};
    int writeTimeoutMs = -1;
    std::u16string serial;
    std::uint16_t productId = 0;
    // Set by the input thread or by Write when the connection reports Gone; from then on Find no
    // longer returns this board.
    std::atomic<bool> gone{false};
    Interface interfaces[2];
};

DeviceLayer::DeviceLayer(HidTransport& hid, std::function<void(const std::string&)> debugOutput)
    : hid_(hid), debugOutput_(std::move(debugOutput)) {}

DeviceLayer::~DeviceLayer() {
    CloseAll();
}

// Closes whatever is open, loads the HID library and opens up to kMaxBoards boards. It returns the
// first handle, or None with an invalid-parameter error when loading fails or no board opens.
DeviceHandle DeviceLayer::OpenAll() {
    CloseAll();
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    if (!hid_.Load()) {
        SetLastDeviceError(kErrorInvalidParameter);
        return DeviceHandle::None;
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        loaded_ = true;
        mode_ = 1;
    }
    // Enumeration and opening run outside the layer lock: nothing can reach the new boards
    // before they are in the list.
    std::vector<EnumeratedBoard> boards = EnumerateBoards(hid_);
    std::vector<std::shared_ptr<Record>> opened;
    for (const EnumeratedBoard& board : boards) {
        // Only boards that opened count toward the limit; a board that failed to open does not use
        // up a place.
        if (opened.size() == kMaxBoards) {
            break;
        }
        if (std::shared_ptr<Record> record = OpenBoard(board)) {
            record->openedByClient = true;
            opened.push_back(std::move(record));
        }
    }
    // The records join the list only after all their threads are running, so a handle found
    // through GetDevice already has live interfaces.
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& record : opened) {
        openTable_.push_back(record->handle);
        records_.push_back(std::move(record));
    }
    if (openTable_.empty()) {
        SetLastDeviceError(kErrorInvalidParameter);
        return DeviceHandle::None;
    }
    return openTable_.front();
}

// Returns null if either slot is empty, has no input report, or has a report longer than
// kMaxReportLength, or if a connection or a thread cannot be made.
std::shared_ptr<DeviceLayer::Record> DeviceLayer::OpenBoard(const EnumeratedBoard& board) {
    auto record = std::make_shared<Record>();
    record->handle = static_cast<DeviceHandle>(nextHandle.fetch_add(1));
    record->parentKey = board.parentKey;
    record->interfaceCount = board.interfaceCount;
    record->serial = board.serial;
    record->productId = board.productId;
    for (int i = 0; i < 2; ++i) {
        const HidDeviceInfo& info = board.slots[i];
        Interface& itf = record->interfaces[i];
        if (!board.slotFilled[i] || info.inputReportLength == 0 ||
            info.inputReportLength > kMaxReportLength ||
            info.outputReportLength > kMaxReportLength) {
            return nullptr;
        }
        itf.path = info.path;
        itf.inputLength = info.inputReportLength;
        itf.outputLength = info.outputReportLength;
        itf.connection = hid_.Open(info.path);
        if (!itf.connection) {
            return nullptr;  // connections opened so far close with the record
        }
    }
    // The threads start only once every connection exists.
    try {
        for (Interface& itf : record->interfaces) {
            itf.inputThread =
                std::thread(&DeviceLayer::InputThread, record.get(), &itf, &debugOutput_);
        }
    } catch (const std::system_error&) {
        StopRecord(*record);  // no thread to spare: this board is left out
        return nullptr;
    }
    return record;
}

// Loops until it sees stop, a cancelled read or a vanished board. Each report read clears the
// failure state, is stored as the latest report, is pushed to the ring and wakes the readers. On
// exit, threadEnded wakes any reader still waiting.
void DeviceLayer::InputThread(Record* record, Interface* itf,
                              const std::function<void(const std::string&)>* debugOutput) {
    Report buffer{};
    bool readFailed = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(itf->mutex);
            // Checked before every read, so a StopRecord that lands between two reads ends the
            // loop without calling ReadReport again.
            if (itf->stop) {
                break;
            }
        }
        // Cleared so that bytes beyond a short read are zero, not left over from the previous
        // report.
        buffer.fill(0);
        // Without a failure no time-out: StopRecord cancels the read.
        HidIoResult result = itf->connection->ReadReport(buffer.data(), itf->inputLength,
                                                         readFailed ? kFailedReadPauseMs : -1);
        if (result.status == HidIoStatus::Cancelled) {
            break;
        }
        if (result.status == HidIoStatus::Gone) {
            // Marking the board gone makes Find refuse its handle; Read then reports invalid
            // parameter instead of a time-out.
            record->gone = true;
            break;
        }
        std::unique_lock<std::mutex> lock(itf->mutex);
        if (result.status == HidIoStatus::Ok && result.bytes > 0) {
            readFailed = false;
            itf->last = buffer;
            itf->received = true;
            ++itf->receivedCount;
            // A report that cannot be queued is still kept in last, but no reader is woken. The
            // lock is released before the debug text goes out.
            if (!itf->Push(buffer)) {
                lock.unlock();
                if (*debugOutput) {
                    char text[80];
                    std::snprintf(text, sizeof text,
                                  "Error allocating memory to read pipe.  Error: %d\n",
                                  static_cast<int>(kErrorNotEnoughMemory));
                    (*debugOutput)(text);
                }
                continue;
            }
            itf->dataArrived = true;
            itf->signal.notify_all();
        } else if (result.status == HidIoStatus::TimedOut) {
            // Quiet after a failure: a reader that came meanwhile hears of it now.
            if (readFailed) {
                readFailed = false;
                itf->readError = true;
                itf->signal.notify_all();
            }
        } else {
            // A failed read: tell waiting readers, and try again after a pause.
            readFailed = true;
            itf->readError = true;
            itf->signal.notify_all();
            // The pause waits on the condition variable, so StopRecord's notify ends it early.
            // Readers can take the lock meanwhile.
            itf->signal.wait_for(lock, std::chrono::milliseconds(kFailedReadPauseMs),
                                 [itf] { return itf->stop; });
        }
    }
    // Readers waiting without a time-out rely on this flag to return once the thread has stopped.
    std::lock_guard<std::mutex> lock(itf->mutex);
    itf->threadEnded = true;
    itf->signal.notify_all();
}

// The order matters. Setting stop and closing first wakes readers and stops the loop between
// reads. Cancel then breaks a read that is blocking. Only after that can join return and the
// connection be released.
void DeviceLayer::StopRecord(Record& record) {
    for (Interface& itf : record.interfaces) {
        std::lock_guard<std::mutex> lock(itf.mutex);
        itf.stop = true;
        itf.closing = true;
        itf.signal.notify_all();
    }
    for (Interface& itf : record.interfaces) {
        if (itf.connection) {
            // A blocking ReadReport returns Cancelled, which the input thread treats as the end.
            itf.connection->Cancel();
        }
    }
    for (Interface& itf : record.interfaces) {
        if (itf.inputThread.joinable()) {
            itf.inputThread.join();
        }
        // A writer still holding the connection keeps it alive until its write returns.
        itf.connection.reset();
    }
}

// The records are taken out and marked closed under the layer lock, so Find refuses them at once.
// They are stopped outside that lock, because joining can take a while. The library is unloaded
// only when OpenAll loaded it, and the last error ends as success.
void DeviceLayer::CloseAll() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_);
    std::vector<std::shared_ptr<Record>> records;
    bool loaded = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        records.swap(records_);
        openTable_.clear();
        for (auto& record : records) {
            record->tag = kClosedTag;
        }
        mode_ = 0;
        loaded = loaded_;
        loaded_ = false;
    }
    for (auto& record : records) {
        StopRecord(*record);
    }
    records.clear();
    if (loaded) {
        hid_.Unload();
    }
    SetLastDeviceError(kErrorSuccess);
}

bool DeviceLayer::IsOpen() const {
    std::lock_guard<std::mutex> lock(lock_);
    return mode_ != 0;
}

unsigned DeviceLayer::DeviceCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return static_cast<unsigned>(openTable_.size());
}

// Numbers start at 1; for example, 1 gives the first handle in the open table. Zero, a number past
// the count, or a closed layer sets invalid parameter.
DeviceHandle DeviceLayer::GetDevice(unsigned number) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (mode_ == 0 || number == 0 || number > openTable_.size()) {
        SetLastDeviceError(kErrorInvalidParameter);
        return DeviceHandle::None;
    }
    return openTable_[number - 1];
}

// The caller must hold lock_. The first record with this handle decides the result: null if it is
// closed or gone.
std::shared_ptr<DeviceLayer::Record> DeviceLayer::Find(DeviceHandle handle) const {
    if (handle == DeviceHandle::None) {
        return nullptr;
    }
    for (const auto& record : records_) {
        if (record->handle == handle) {
            if (record->tag == kValidTag && !record->gone) {
                return record;
            }
            return nullptr;
        }
    }
    return nullptr;
}

std::shared_ptr<DeviceLayer::Record> DeviceLayer::Lookup(DeviceHandle handle) const {
    std::lock_guard<std::mutex> lock(lock_);
    std::shared_ptr<Record> record = Find(handle);
    if (!record) {
        SetLastDeviceError(kErrorInvalidParameter);
    }
    return record;
}

std::uint16_t DeviceLayer::GetProductId(DeviceHandle handle) const {
    std::shared_ptr<Record> record = Lookup(handle);
    return record ? record->productId : 0;
}

// The serial is copied even when it is empty; the result is false when it is empty or starts with
// a NUL character.
bool DeviceLayer::GetSerialNumber(DeviceHandle handle, std::u16string* serial) const {
    std::shared_ptr<Record> record = Lookup(handle);
    if (!record || !serial) {
        SetLastDeviceError(kErrorInvalidParameter);
        return false;
    }
    *serial = record->serial;
    return !record->serial.empty() && record->serial[0] != 0;
}

std::string DeviceLayer::GetInstancePath(DeviceHandle handle) const {
    std::shared_ptr<Record> record = Lookup(handle);
    return record ? record->parentKey : std::string();
}

// Affects later reads that pass kBoardReadTimeout; a wait already in progress keeps the time it
// started with.
bool DeviceLayer::SetReadTimeout(DeviceHandle handle, int timeoutMs) {
    std::shared_ptr<Record> record = Lookup(handle);
    if (!record) {
        return false;
    }
    record->readTimeoutMs = timeoutMs;
    return true;
}

bool DeviceLayer::IsValid(DeviceHandle handle) const {
    std::lock_guard<std::mutex> lock(lock_);
    return Find(handle) != nullptr;
}

std::size_t DeviceLayer::InputReportLength(DeviceHandle handle, int interfaceNumber) const {
    std::shared_ptr<Record> record = Lookup(handle);
    if (!record || interfaceNumber < 0 || interfaceNumber > 1) {
        return 0;
    }
    return record->interfaces[interfaceNumber].inputLength;
}

std::uint64_t DeviceLayer::ReportsReceived(DeviceHandle handle, int interfaceNumber) const {
    return Guarded(handle, interfaceNumber, &Interface::receivedCount);
}

std::size_t DeviceLayer::OutputReportLength(DeviceHandle handle, int interfaceNumber) const {
    std::shared_ptr<Record> record = Lookup(handle);
    if (!record || interfaceNumber < 0 || interfaceNumber > 1) {
        return 0;
    }
    return record->interfaces[interfaceNumber].outputLength;
}

int DeviceLayer::ReadersWaiting(DeviceHandle handle, int interfaceNumber) const {
    return Guarded(handle, interfaceNumber, &Interface::readersWaiting);
}

std::uint64_t DeviceLayer::ReadWaits(DeviceHandle handle, int interfaceNumber) const {
    return Guarded(handle, interfaceNumber, &Interface::readWaits);
}

// Reads one field under the interface mutex so that the input thread's updates are seen whole. It
// returns a value-initialised T, zero for these counters, when the handle or interface number is
// bad.
template <typename T>
T DeviceLayer::Guarded(DeviceHandle handle, int interfaceNumber, T Interface::*field) const {
    std::shared_ptr<Record> record = Lookup(handle);
    if (!record || interfaceNumber < 0 || interfaceNumber > 1) {
        return T();
    }
    Interface& itf = record->interfaces[interfaceNumber];
    std::lock_guard<std::mutex> lock(itf.mutex);
    return itf.*field;
}

// Sends as many whole reports as fit. For example, with an output length of 65 and 140 bytes
// given, it makes two writes and returns 130; the last 10 bytes are not sent. Fewer bytes than one
// report is an error.
std::size_t DeviceLayer::Write(DeviceHandle handle, int interfaceNumber, const void* data,
                               std::size_t length) {
    std::shared_ptr<Record> record;
    std::shared_ptr<HidConnection> connection;
    std::size_t reportLength = 0;
    int timeoutMs = -1;
    {
        std::lock_guard<std::mutex> lock(lock_);
        record = Find(handle);
        if (!record || !data || interfaceNumber < 0 || interfaceNumber > 1 ||
            !record->openedByClient) {
            SetLastDeviceError(kErrorInvalidParameter);
            return 0;
        }
        Interface& itf = record->interfaces[interfaceNumber];
        // The connection is copied under the layer lock, but the write itself runs outside that
        // lock.
        connection = itf.connection;
        reportLength = itf.outputLength;
        timeoutMs = record->writeTimeoutMs;
    }
    if (!connection || reportLength == 0 || length < reportLength) {
        SetLastDeviceError(kErrorInvalidParameter);
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::lock_guard<std::mutex> writing(ProcessWriteLock());
    std::size_t written = 0;
    while (length - written >= reportLength) {
        HidIoResult result = connection->WriteReport(bytes + written, reportLength, timeoutMs);
        if (result.status == HidIoStatus::Ok && result.bytes > 0) {
            written += reportLength;
            continue;
        }
        if (result.status == HidIoStatus::Gone) {
            record->gone = true;
            SetLastDeviceError(kErrorInvalidParameter);
        } else {
            // Any failure other than Gone, including a write that returns no bytes, is reported as
            // a time-out.
            SetLastDeviceError(kErrorTimeout);
        }
        break;
    }
    // Bytes of the reports that went out before the failure, so a partial count is possible.
    return written;
}

// Returns a queued report at once. Otherwise it clears the wake flags and waits for the input
// thread. The caller holds the interface's readerLock.
bool DeviceLayer::ReadOne(Record& record, Interface& itf, unsigned char* out, int timeoutMs,
                          bool* cancelled) {
    std::unique_lock<std::mutex> lock(itf.mutex);
    if (itf.Pop(out)) {
        return true;
    }
    // Clearing these means only events after this point can wake the reader; an error signalled
    // earlier is not reported again.
    itf.dataArrived = false;
    itf.readError = false;
    auto woken = [&itf] {
        return itf.dataArrived || itf.readError || itf.threadEnded || itf.closing || itf.cancelRead;
    };
    // The special value kBoardReadTimeout takes the record's own timeout, as set by
    // SetReadTimeout.
    if (timeoutMs == kBoardReadTimeout) {
        timeoutMs = record.readTimeoutMs;
    }
    ++itf.readersWaiting;
    ++itf.readWaits;
    bool signalled = true;
    if (timeoutMs < 0) {
        itf.signal.wait(lock, woken);
    } else {
        signalled = itf.signal.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    }
    --itf.readersWaiting;
    // Success needs a report and a layer that is not closing. A wake by error, thread end, close,
    // cancel or time-out returns false.
    if (signalled && itf.dataArrived && !itf.closing && itf.Pop(out)) {
        return true;
    }
    // Only the reader that sees the cancel flag clears it, and it reports the read as aborted.
    if (itf.cancelRead) {
        itf.cancelRead = false;
        *cancelled = true;
    }
    return false;
}

// Reads whole reports until the buffer cannot hold another one or a wait fails, and returns the
// bytes filled. For example, with an input length of 64 and 200 bytes given, it reads at most
// three reports, 192 bytes.
std::size_t DeviceLayer::Read(DeviceHandle handle, int interfaceNumber, void* out,
                              std::size_t length, int timeoutMs) {
    std::shared_ptr<Record> record;
    {
        std::lock_guard<std::mutex> lock(lock_);
        record = Find(handle);
        if (!record || !out || interfaceNumber < 0 || interfaceNumber > 1) {
            SetLastDeviceError(kErrorInvalidParameter);
            return 0;
        }
    }
    Interface& itf = record->interfaces[interfaceNumber];
    std::size_t reportLength = itf.inputLength;
    if (length < reportLength) {
        SetLastDeviceError(kErrorInvalidParameter);
        return 0;
    }
    auto* bytes = static_cast<unsigned char*>(out);
    // Only one reader per interface at a time; a second caller blocks here until the first one's
    // whole Read ends.
    std::lock_guard<std::mutex> reader(itf.readerLock);
    std::size_t read = 0;
    while (length - read >= reportLength) {
        bool cancelled = false;
        if (!ReadOne(*record, itf, bytes + read, timeoutMs, &cancelled)) {
            // A board removed meanwhile is no longer valid: say so rather than "time-out".
            SetLastDeviceError(record->gone ? kErrorInvalidParameter
                               : cancelled  ? kErrorOperationAborted
                                            : kErrorTimeout);
            break;
        }
        read += reportLength;
    }
    return read;
}

// The flag is set even when no reader is waiting yet. The next wait that finds no queued report
// then returns at once as aborted.
void DeviceLayer::CancelRead(DeviceHandle handle, int interfaceNumber) {
    std::shared_ptr<Record> record = Lookup(handle);
    if (!record || interfaceNumber < 0 || interfaceNumber > 1) {
        return;
    }
    Interface& itf = record->interfaces[interfaceNumber];
    std::lock_guard<std::mutex> lock(itf.mutex);
    itf.cancelRead = true;
    itf.signal.notify_all();
}

}  // namespace zrx
