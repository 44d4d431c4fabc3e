/*
 * Drives one board through the device layer. Reports written to the special-mode interface switch
 * the LED matrix, the key matrix and I2C mode. Every report read is sorted by its first byte into
 * queues shared by all reader threads: one thread at a time performs the device read for everyone,
 * and the others wait on a condition variable that WakeReaders also uses to end waits. I2C
 * transfers are serialised across programs by a named mutex that is polled for, while a second
 * named mutex marks the board's I2C mode. A switch thread turns complete key-matrix reports into
 * per-key callbacks, and a watcher thread turns named refresh events into full reports.
 */
#include "boards/vantrel_controller.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "boards/board_names.h"
#include "boards/controller_log.h"
#include "boards/enumeration.h"
#include "boards/last_error.h"
#include "boards/segment_font.h"

namespace zrx {

namespace {

// I2C: how long a reply may take, how long input must stay quiet before a request (replies
// to another program's request reach this one too), and the wait for the board's lock.
constexpr int kI2cReplyTimeoutMs = 250;
constexpr int kI2cDrainQuietMs = 10;
// Caps how many leftover reports one drain discards, so steady input cannot hold a request back
// forever.
constexpr int kI2cDrainReportLimit = 64;
constexpr int kI2cLockWaitMs = 10000;
constexpr unsigned kI2cLockPollMs = 5;
// Key-matrix report groups: bank-1 rows 0-3 (0x19) and 4-7 (0x1A), bank-2 rows 0-3 (0x1B)
// and 4-7 (0x1C). The chip sends every group of its mode on each change, in an order of its
// own: a report is complete once all of them are in.
constexpr unsigned kGroupBank1Low = 1;
constexpr unsigned kGroupBank1High = 2;
constexpr unsigned kGroupBank2Low = 4;
constexpr unsigned kGroupBank2High = 8;

// The queue a reply belongs to (1..8), or 0 for reports nobody reads.
int ReportKind(unsigned char id) {
    // A kind is a queue number: its queue sits at index kind-1.
    if (id >= 0x01 && id <= 0x03) {
        return 1;
    }
    if (id >= 0x04 && id <= 0x06) {
        return 2;
    }
    if (id == 0x08 || id == 0x09) {
        return 3;
    }
    if (id >= 0x18 && id <= 0x1C) {
        return 4;
    }
    if (id == 0xFF) {
        return 5;
    }
    if (id == 0x0C) {
        return 6;
    }
    if (id == 0x14 || id == 0x15) {
        return 7;
    }
    if (id == 0x00) {
        return 8;
    }
    // Ids that are not listed, for example 0x07 or 0x10, give 0, and SortLocked discards those
    // reports.
    return 0;
}

// Encodes each UTF-16 unit on its own as one to three UTF-8 bytes and stops at the first zero
// unit; 0x00E9 gives 0xC3 0xA9.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit == 0) {
            break;
        }
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return out;
}

// The controller whose switch thread the calling thread is, if any.
thread_local const void* switchThreadOf = nullptr;

// Module code runs here; nothing it throws may end the switch thread's process.
int CallSwitch(const SwitchCallback& callback, const std::string& serial, int number, int state,
               int userValue) {
    // An exception from the callback becomes 1, the answer that lets the switch thread go on (0
    // stops it in ProcessKeyReport).
    try {
        return callback(serial.c_str(), number, state, userValue);
    } catch (...) {
        return 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IOWarrior

IOWarrior::IOWarrior(DeviceLayer& layer, DeviceHandle handle) : layer_(layer), handle_(handle) {}

std::uint16_t IOWarrior::GetProductId() {
    std::lock_guard<std::mutex> lock(usbIdentityLock_);
    // The layer is asked only while the cache holds 0, so a board for which the layer answers 0 is
    // asked again on every call.
    if (productId_ == 0) {
        productId_ = layer_.GetProductId(handle_);
    }
    return productId_;
}

std::string IOWarrior::GetSerialNumber(bool refresh) {
    std::lock_guard<std::mutex> lock(usbIdentityLock_);
    // A refresh that finds no serial clears the cache; a plain call that finds none keeps the
    // earlier value. The cached UTF-16 text is converted on every call.
    if (serial_.empty() || refresh) {
        std::u16string serial;
        if (layer_.GetSerialNumber(handle_, &serial)) {
            serial_ = serial;
        } else if (refresh) {
            serial_.clear();
        }
    }
    return Narrow(serial_);
}

std::string IOWarrior::GetBoardName() {
    std::string serial = GetSerialNumber();
    if (!serial.empty()) {
        return serial;
    }
    std::lock_guard<std::mutex> lock(usbIdentityLock_);
    // The instance path is fetched once and then cached; it names the board the same way in every
    // program, so names derived from it agree between programs.
    if (instancePath_.empty()) {
        instancePath_ = layer_.GetInstancePath(handle_);
    }
    // Kernel object names take no backslashes.
    std::string name = "NoSerial-";
    // Each character outside the listed set becomes '#': "USB\AB&C\6&X1" gives
    // "NoSerial-USB#AB&C#6&X1".
    for (char c : instancePath_) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '&' || c == '_' || c == '-' || c == '.';
        name.push_back(plain ? c : '#');
    }
    return name;
}

// ---------------------------------------------------------------------------------------------
// Construction and teardown

CVantrelController::CVantrelController(DeviceLayer& layer, DeviceHandle handle,
                                       NamedObjects& namedObjects, Clock& clock, Shell& shell)
    : IOWarrior(layer, handle), named_(namedObjects), clock_(clock), shell_(shell) {
    for (auto& pair : modelCache_) {
        // -1 marks an index whose model bytes are not read yet; ReadModelBytes treats a first
        // value of 0 or more as cached.
        pair = {-1, -1};
    }
}

CVantrelController::~CVantrelController() {
    if (OnOwnSwitchThread()) {
        // Destroyed from its own switch callback: the thread cannot be waited for here, so it
        // is let go, and it ends when the callback returns without touching this object.
        switchRun_ = false;
        StopWatcher();
        switchThreadEvent_.reset();
        if (switchLife_) {
            // The switch thread holds its own reference to this life object, so the flag outlives
            // the controller, and the thread checks it after every callback.
            switchLife_->controllerGone = true;
        }
        if (switchThread_.joinable()) {
            // Detached so that destroying a still-joinable std::thread, which would end the
            // program, never happens here.
            switchThread_.detach();
        }
    }
    // Runs on every path; on the switch thread's own path it only clears switchRun_ rather than
    // joining.
    Shutdown();
    Unlock();
}

void CVantrelController::Shutdown() {
    // Ends every queued read first, including one blocked in the device read, so the steps below
    // do not wait behind a reader.
    WakeReaders(true);
    if (layer_.IsValid(handle_)) {
        // A removed board is not written to; EnableLedMatrix writes nothing when the matrix is
        // already off.
        EnableLedMatrix(false);
    }
    if (OnOwnSwitchThread()) {
        switchRun_ = false;  // ends once the callback returns
    } else {
        std::lock_guard<std::mutex> control(switchControl_);
        StopSwitchThreadLocked();
    }
    for (std::size_t i = 0; i < kQueueCount; ++i) {
        ClearQueue(i);
    }
    keyEnabled_ = false;
    {
        // A board that is gone shows nothing any more.
        std::lock_guard<std::mutex> lock(outputLock_);
        // Cleared even when the write above failed or was skipped, so later LED calls answer -3.
        ledEnabled_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(i2cMarkerLock_);
        // Dropping the marker ends this program's share of the board's I2C mode.
        i2cMarker_.reset();
    }
    std::lock_guard<std::mutex> lock(identificationLock_);
    ReleaseIdentity();
}

int CVantrelController::Lock() {
    std::lock_guard<std::mutex> lock(claimLock_);
    // 212 when this object already holds the claim, 183 when the named mutex already existed; any
    // other result counts as success and returns 0.
    if (claim_) {
        return 212;
    }
    CreateResult result = CreateResult::Failed;
    std::unique_ptr<NamedMutex> claim =
        named_.OpenOrCreateMutex(ClaimName(GetProductId(), GetBoardName()), true, &result);
    if (result == CreateResult::AlreadyExisted) {
        return 183;
    }
    claim_ = std::move(claim);
    return 0;
}

void CVantrelController::Unlock() {
    std::lock_guard<std::mutex> lock(claimLock_);
    // The claim lasts until this reset, or until the destructor calls Unlock.
    claim_.reset();
}

// ---------------------------------------------------------------------------------------------
// Report I/O

void CVantrelController::MapError() {
    // Turns the layer's 87 into 55 when the handle no longer names a board, so callers can tell a
    // removed board from a bad argument.
    if (GetLastDeviceError() == kErrorInvalidParameter && !layer_.IsValid(handle_)) {
        SetLastDeviceError(kErrorDeviceNotExist);
    }
}

void CVantrelController::ReportException(const char* function, const char* what) {
    // Logging may itself throw; swallowing that here keeps Write and ReadQueued returning their
    // failure values.
    try {
        ReportCppException(shell_, clock_, named_, function, what);
    } catch (...) {
        // Nothing more can be done for the log; the operation still fails cleanly.
    }
}

// Anything thrown below (out of memory, a failed lock) becomes a failed operation here, so it
// never ends a switch thread or reaches a module. Hardware faults (access violations, stack
// overflows) are not caught: going on after one would leave the layer's locks and records in
// an unknown state, so the program ends as the system ends it.
int CVantrelController::Write(int interfaceNumber, const unsigned char* data, std::size_t length) {
    try {
        return WriteUnguarded(interfaceNumber, data, length);
    } catch (const std::exception& e) {
        ReportException("CVantrelController::Write", e.what());
    } catch (...) {
        ReportException("CVantrelController::Write", nullptr);
    }
    // -1 comes only from an exception; a short write by the layer returns its byte count instead.
    return -1;
}

int CVantrelController::ReadWithQueue(int kind, int interfaceNumber, unsigned char* out,
                                      std::size_t length) {
    // Kind 0, any report, is refused to outside callers; DrainInput reads it through ReadQueued
    // directly.
    if (kind < 1 || kind > 8) {
        return -1;
    }
    // The key-matrix reader is given what one read brings; other kinds wait until their
    // report comes or Shutdown ends the wait.
    return ReadQueued(kind, interfaceNumber, out, length, -1, kind != kKeyMatrixKind);
}

int CVantrelController::ReadQueued(int kind, int interfaceNumber, unsigned char* out,
                                   std::size_t length, int timeoutMs, bool retry,
                                   const unsigned* wakeMark) {
    try {
        return ReadSorted(kind, interfaceNumber, out, length, timeoutMs, retry, wakeMark);
    } catch (const std::exception& e) {
        ReportException("CVantrelController::ReadWithQueue", e.what());
    } catch (...) {
        ReportException("CVantrelController::ReadWithQueue", nullptr);
    }
    return -1;
}

int CVantrelController::WriteUnguarded(int interfaceNumber, const unsigned char* data,
                                       std::size_t length) {
    std::size_t written = layer_.Write(handle_, interfaceNumber, data, length);
    // Any short count has its error mapped; the count itself is returned unchanged, so callers
    // compare it with the length they sent.
    if (written != length) {
        MapError();
    }
    return static_cast<int>(written);
}

void CVantrelController::ClearQueue(std::size_t index) {
    std::lock_guard<std::mutex> lock(queueLock_);
    // index is the queue index, that is kind-1.
    queues_[index].clear();
}

void CVantrelController::SortLocked(const Report& report) {
    // Called with queueLock_ held by ReadSorted.
    const int kind = ReportKind(report[0]);
    if (kind == 0) {
        return;
    }
    if (kind == kI2cKind && !i2cRequestOut_) {
        return;  // another program's reply, or one that came too late
    }
    auto& queue = queues_[static_cast<std::size_t>(kind - 1)];
    if (queue.size() == kQueueLimit) {
        queue.pop_front();  // nobody reads some kinds; keep the newest
    }
    queue.push_back(report);
}

int CVantrelController::ReadSorted(int kind, int interfaceNumber, unsigned char* out,
                                   std::size_t length, int timeoutMs, bool retry,
                                   const unsigned* wakeMark) {
    using Steady = std::chrono::steady_clock;
    // Taken before the loop: only a WakeReaders(true) after this point ends the read, and earlier
    // stops do not.
    const unsigned stops = readerStops_;
    const bool bounded = timeoutMs >= 0;
    // Computed even for a negative time-out, but used only when bounded is true.
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    // At most one report is copied; a shorter buffer gets the report's first `length` bytes.
    length = std::min<std::size_t>(length, sizeof(Report));
    // Holds the last device read's count, so a read ended by a stop returns that count, or 0 when
    // this thread read nothing.
    int result = 0;
    std::unique_lock<std::mutex> lock(queueLock_);
    for (;;) {
        // Kind 0 has no queue: it returns only after this thread's own device read brings a
        // report.
        if (kind > 0) {
            auto& queue = queues_[static_cast<std::size_t>(kind - 1)];
            if (!queue.empty()) {
                if (out) {
                    std::memcpy(out, queue.front().data(), length);
                }
                queue.pop_front();
                // Returns 8, the report size callers compare with, however many bytes were copied.
                return 8;
            }
        }
        // Looked at after the queue, so reports already sorted are still handed out after a stop.
        if (readerStops_ != stops) {
            return result;
        }
        // A wake since the caller's mark ends the wait with 995, so the switch thread can look at
        // its flags.
        if (wakeMark && readerWakes_ != *wakeMark) {
            SetLastDeviceError(kErrorOperationAborted);
            return 0;
        }
        Steady::time_point now = Steady::now();
        if (bounded && now >= deadline) {
            SetLastDeviceError(kErrorTimeout);
            return 0;
        }
        // At most one thread performs the device read at a time; the flag is guarded by
        // queueLock_.
        if (deviceReader_) {
            // Another thread reads for everyone and wakes us with each report it sorts.
            if (bounded) {
                queueChanged_.wait_until(lock, deadline);
            } else {
                queueChanged_.wait(lock);
                // An unbounded waiter with neither retry nor a wake mark takes a single wake-up:
                // if its queue is still empty, it returns 0 with 1460, like a reader given one
                // read.
                if (!retry && !wakeMark &&
                    (kind == 0 || queues_[static_cast<std::size_t>(kind - 1)].empty())) {
                    SetLastDeviceError(kErrorTimeout);
                    return 0;
                }
            }
            continue;
        }
        // This thread becomes the reader, and its interface is recorded so WakeReaders cancels the
        // right read.
        deviceReader_ = true;
        deviceReaderInterface_ = interfaceNumber;
        // Unlocked for the blocking device read, so other threads can still take queued reports,
        // wait or wake readers.
        lock.unlock();
        // An unbounded wait uses the board's read time-out; a bounded one waits for what is left,
        // at least 1 ms (0.4 ms left truncates to 0 and becomes 1).
        int stepMs = DeviceLayer::kBoardReadTimeout;
        if (bounded) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            stepMs = std::max(1, static_cast<int>(left.count()));
        }
        Report report{};
        std::size_t read =
            layer_.Read(handle_, interfaceNumber, report.data(), report.size(), stepMs);
        std::uint32_t error = kErrorSuccess;
        if (read != report.size()) {
            // Mapped while unlocked, since MapError asks the layer whether the handle is still
            // valid.
            MapError();
            error = GetLastDeviceError();
        }
        lock.lock();
        // Cleared under the lock before the notify, so a woken waiter can take over the device
        // read.
        deviceReader_ = false;
        if (read == report.size()) {
            SortLocked(report);
        }
        // Every waiter is woken after each read, successful or not, so that one of them can become
        // the next reader.
        queueChanged_.notify_all();
        result = static_cast<int>(read);
        if (read == report.size()) {
            // Kind 0 returns on any report read, even one sorted away or discarded; DrainInput
            // counts reports this way.
            if (kind == 0) {
                return 8;
            }
            // Other kinds loop back to look at their queue, where the report may now be.
            continue;
        }
        // A read cancelled for someone else's wake-up (or for ours: looked at above) goes on.
        if (read == 0 && error == kErrorOperationAborted) {
            continue;
        }
        // Only a time-out with retry set goes round again; a bounded retrying read then returns
        // 1460 at the deadline check.
        if (read != 0 || error != kErrorTimeout || !retry) {
            SetLastDeviceError(error);
            return result;
        }
    }
}

// stop=true bumps readerStops_ and ends every read begun before it; stop=false bumps readerWakes_
// and ends only reads that passed a wake mark. Both wake waiters and cancel a device read in
// progress.
void CVantrelController::WakeReaders(bool stop) {
    bool reading = false;
    int interfaceNumber = 0;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (stop) {
            ++readerStops_;
        } else {
            ++readerWakes_;
        }
        queueChanged_.notify_all();
        reading = deviceReader_;
        interfaceNumber = deviceReaderInterface_;
    }
    // The reader may be on its way into the device read: the cancel waits for it there.
    if (reading) {
        layer_.CancelRead(handle_, interfaceNumber);
    }
}

unsigned CVantrelController::ReaderWakeMark() {
    std::lock_guard<std::mutex> lock(queueLock_);
    // Read under queueLock_, the lock under which WakeReaders bumps the counter and ReadSorted
    // compares it.
    return readerWakes_;
}

// ---------------------------------------------------------------------------------------------
// LED matrix

bool CVantrelController::EnableLedMatrix(bool enable) {
    std::lock_guard<std::mutex> lock(outputLock_);
    // Writes nothing when the state already matches, so turning off a matrix that is already off
    // succeeds at once.
    if (enable == ledEnabled_) {
        return true;
    }
    // The bytes not given are zero-filled by aggregate initialisation.
    const unsigned char report[8] = {kLedModeReport, static_cast<unsigned char>(enable ? 1 : 0)};
    if (Write(kSpecialModeInterface, report, sizeof report) != 8) {
        return false;
    }
    // After a mode change the rows are taken as blank, so the cache restarts at zeros and every
    // later row that differs is sent.
    rowCache_ = {};
    ledEnabled_ = enable;
    return true;
}

bool CVantrelController::IsLedMatrixEnabled() {
    std::lock_guard<std::mutex> lock(outputLock_);
    return ledEnabled_;
}

// The caller holds outputLock_ and has checked that row is 0-7. A row equal to the cache is not
// sent, and the cache changes only after a full 8-byte write.
int CVantrelController::WriteRowLocked(int row, const std::array<unsigned char, 4>& bytes) {
    if (!ledEnabled_) {
        return -3;
    }
    auto& cached = rowCache_[static_cast<std::size_t>(row)];
    if (bytes == cached) {
        return 0;
    }
    const unsigned char report[8] = {
        kLedRowReport, static_cast<unsigned char>(row), bytes[0], bytes[1], bytes[2], bytes[3]};
    if (Write(kSpecialModeInterface, report, sizeof report) != 8) {
        return -1;
    }
    cached = bytes;
    return 0;
}

int CVantrelController::WriteRow(int row, int byte0, int byte1, int byte2, int byte3) {
    std::lock_guard<std::mutex> lock(outputLock_);
    if (!ledEnabled_) {
        return -3;
    }
    if (row < 0 || row > 7) {
        return -1;
    }
    // Starts from the cached bytes, so -1 arguments keep their value: WriteRow(2, -1, 0xFF, -1,
    // -1) changes only byte 1 of row 2.
    std::array<unsigned char, 4> bytes = rowCache_[static_cast<std::size_t>(row)];
    const int given[4] = {byte0, byte1, byte2, byte3};
    for (std::size_t i = 0; i < 4; ++i) {
        if (given[i] != -1) {
            bytes[i] = static_cast<unsigned char>(given[i]);
        }
    }
    return WriteRowLocked(row, bytes);
}

int CVantrelController::SetLed(int led, bool on) {
    // Checked before the lock. LEDs run down the rows first: led 10 gives row 1, column 1 (byte 0,
    // bit 1), and led 256 gives row 7, column 31 (byte 3, bit 7).
    if (led < 1 || led > 256) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(outputLock_);
    if (!ledEnabled_) {
        return -3;
    }
    int row = (led - 1) % 8;
    int column = (led - 1) / 8;
    std::array<unsigned char, 4> bytes = rowCache_[static_cast<std::size_t>(row)];
    auto mask = static_cast<unsigned char>(1u << (column % 8));
    auto& byte = bytes[static_cast<std::size_t>(column / 8)];
    byte = static_cast<unsigned char>(on ? (byte | mask) : (byte & ~mask));
    return WriteRowLocked(row, bytes);
}

int CVantrelController::WriteDisplay(int position, const char* text, int width, int justify,
                                     char pad) {
    // Each character takes one column, and segment s of the character in column c is bit c%8 of
    // byte c/8 in row s.
    std::lock_guard<std::mutex> lock(outputLock_);
    if (!ledEnabled_) {
        return -3;
    }
    if (!text) {
        return -1;
    }
    const std::string t(text);
    // Points ride on the digit before them, so they do not count as digits; once as many
    // points are counted as the width has digits, no more are.
    long long points = 0;
    for (std::size_t at = t.find('.'); at != std::string::npos; at = t.find('.', at + 1)) {
        if (width != -1 && points >= width) {
            break;
        }
        ++points;
    }
    // "12.5" with width -1 has 1 point and 3 digits, so w is 3 and all four characters are kept.
    const long long digits = static_cast<long long>(t.size()) - points;
    long long w = width == -1 ? digits : width;
    std::string shown;
    // A negative width other than -1, or a justify value other than 0 or 1, leaves shown empty, so
    // each row is written back unchanged and the display stays as it was.
    if (w >= 0 && (justify == 0 || justify == 1)) {
        if (w <= digits) {
            // Keeps w digits plus the counted points: left-justify keeps the first points+w
            // characters, right-justify the last. "1234.5" with width 3 right-justified keeps
            // "34.5".
            auto keep = static_cast<std::size_t>(points + w);
            shown = justify == 0 ? t.substr(0, keep) : t.substr(t.size() - keep);
        } else {
            // Pads out to w digits: "7" with width 3, right-justified with '0', gives "007".
            std::string padding(static_cast<std::size_t>(w - digits), pad);
            shown = justify == 0 ? t + padding : padding + t;
        }
    }
    for (int segment = 0; segment < 8; ++segment) {
        std::array<unsigned char, 4> bytes = rowCache_[static_cast<std::size_t>(segment)];
        long long digit = 0;
        for (std::size_t i = 0; i < shown.size(); ++i, ++digit) {
            unsigned code = SegmentCode(shown[i]);
            // A point after a character sets bit 7 of that character's code and is consumed,
            // taking no column; a leading point or a second point in a row still takes its own
            // column.
            if (i + 1 < shown.size() && shown[i + 1] == '.') {
                code |= 0x80;
                ++i;
            }
            // position is 1-based; columns outside 0-31 are skipped, so text running off either
            // edge is clipped.
            long long column = static_cast<long long>(position) - 1 + digit;
            if (column < 0 || column > 31) {
                continue;
            }
            auto mask = static_cast<unsigned char>(1u << (column % 8));
            auto& byte = bytes[static_cast<std::size_t>(column / 8)];
            byte =
                static_cast<unsigned char>((code >> segment) & 1u ? (byte | mask) : (byte & ~mask));
        }
        // Rows are written in order 0-7, and a failure stops at once, leaving the earlier rows
        // written and the later ones as before.
        if (WriteRowLocked(segment, bytes) != 0) {
            return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// I2C and EEPROM

// The lock is a named mutex that exists while a program holds it (every program polls for
// it), and within this program one thread holds it at a time.
bool CVantrelController::AcquireI2cLock(int timeoutMs, unsigned pollMs) {
    const std::thread::id self = std::this_thread::get_id();
    const std::string name = IdentificationLockName(GetBoardName());
    const std::uint64_t start = clock_.NowMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(i2cLockState_);
            // Reentrant for the owning thread: nested I2cLock guards only raise the depth, so
            // SetI2cMode under ReadModelBytes's lock does not wait for itself.
            if (i2cLockDepth_ > 0 && i2cLockOwner_ == self) {
                ++i2cLockDepth_;
                return true;
            }
            // While the named mutex exists, another program holds the lock; while the depth is
            // above 0, another thread here does. Either way this loop polls.
            if (i2cLockDepth_ == 0 && !named_.MutexExists(name)) {
                // Creating it and finding it made by another program in the same step leaves
                // no gap between looking and taking.
                CreateResult result = CreateResult::Failed;
                std::unique_ptr<NamedMutex> mutex = named_.OpenOrCreateMutex(name, false, &result);
                if (result != CreateResult::AlreadyExisted) {
                    // Taken, or no lock to be had on this system: go on all the same.
                    i2cGlobalLock_ = std::move(mutex);
                    i2cLockOwner_ = self;
                    i2cLockDepth_ = 1;
                    return true;
                }
            }
        }
        // A negative time-out polls forever; 10000 ms at 5 ms polls is about 2000 tries.
        if (timeoutMs >= 0 && clock_.NowMs() - start >= static_cast<std::uint64_t>(timeoutMs)) {
            SetLastDeviceError(kErrorTimeout);
            return false;
        }
        clock_.SleepMs(pollMs);
    }
}

void CVantrelController::ReleaseI2cLock() {
    std::lock_guard<std::mutex> lock(i2cLockState_);
    // Does nothing at depth 0; the named mutex is dropped only when the outermost guard ends.
    if (i2cLockDepth_ > 0 && --i2cLockDepth_ == 0) {
        i2cGlobalLock_.reset();
        i2cLockOwner_ = std::thread::id();
    }
}

bool CVantrelController::IsI2cModeOn() {
    // The mode counts as on while any program's marker exists, so every program with the board
    // open sees the same state.
    return named_.MutexExists(I2cMarkerName(GetProductId(), GetBoardName()));
}

bool CVantrelController::SetI2cMode(bool on) {
    // Under the lock, no other program is between its mode check and its last reply.
    I2cLock lock(*this, kI2cLockWaitMs, kI2cLockPollMs);
    if (!lock.Held()) {
        return false;
    }
    // Turning on when it is already on writes nothing; turning off always writes and drops this
    // program's marker.
    if (on && IsI2cModeOn()) {
        return true;
    }
    const unsigned char report[8] = {kI2cModeReport, static_cast<unsigned char>(on ? 1 : 0)};
    if (Write(kSpecialModeInterface, report, sizeof report) != 8) {
        return false;
    }
    {
        std::lock_guard<std::mutex> markerLock(i2cMarkerLock_);
        if (on) {
            // Kept for as long as the mode is on; IsI2cModeOn looks for it by name.
            i2cMarker_ = named_.OpenOrCreateMutex(I2cMarkerName(GetProductId(), GetBoardName()),
                                                  true, nullptr);
        } else {
            i2cMarker_.reset();
        }
    }
    // Leftover I2C replies and the last queue's reports are dropped, so readers see only reports
    // from after the change.
    ClearQueue(kI2cKind - 1);
    ClearQueue(kQueueCount - 1);
    return true;
}

void CVantrelController::DrainInput() {
    for (int i = 0; i < kI2cDrainReportLimit; ++i) {
        // Reads any reports (kind 0) in 10 ms steps until a step brings none, at most 64 of them.
        // With no request out, I2C replies among them are discarded by SortLocked.
        if (ReadQueued(0, kSpecialModeInterface, nullptr, 0, kI2cDrainQuietMs, false) != 8) {
            return;
        }
    }
}

int CVantrelController::SendI2cRequest(const unsigned char report[8]) {
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // With no request out, SortLocked discards every I2C reply, so drained replies never reach
        // the queue.
        i2cRequestOut_ = false;
        queues_[kI2cKind - 1].clear();
    }
    DrainInput();
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // Set before the write, so a reply that comes back at once is already accepted.
        i2cRequestOut_ = true;
    }
    // A short write is a failure whatever the count; the last error tells why.
    if (Write(kSpecialModeInterface, report, 8) != 8) {
        std::lock_guard<std::mutex> lock(queueLock_);
        i2cRequestOut_ = false;
        return -1;
    }
    return 0;
}

int CVantrelController::ReadI2cReply(unsigned char reply[8], unsigned char expectedId) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point deadline =
        Steady::now() + std::chrono::milliseconds(kI2cReplyTimeoutMs);
    int read = 0;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        read = ReadQueued(kI2cKind, kSpecialModeInterface, reply, 8,
                          static_cast<int>(std::max<long long>(0, left)), true);
        if (read != 8 || expectedId == 0 || reply[0] == expectedId) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // The request is closed on every outcome, so later replies are discarded.
        i2cRequestOut_ = false;
        queues_[kI2cKind - 1].clear();
    }
    if (read != 8) {
        // A negative count (an exception) passes through unchanged; 0 and short counts become -1.
        return read < 0 ? read : -1;
    }
    // For write and read replies, bit 7 of byte 1 set is taken as a failed transfer.
    if ((reply[0] == kI2cWriteReport || reply[0] == kI2cReadReport) && (reply[1] & 0x80)) {
        return -1;
    }
    return 0;
}

int CVantrelController::I2cWrite(const unsigned char report[8]) {
    if (!report) {
        return -1;
    }
    I2cLock lock(*this, kI2cLockWaitMs, kI2cLockPollMs);
    // Sends only while I2C mode is on; the reply is left for I2cRead, since the request stays
    // open.
    if (!lock.Held() || !IsI2cModeOn()) {
        return -1;
    }
    return SendI2cRequest(report);
}

int CVantrelController::I2cRead(unsigned char reply[8]) {
    if (!reply) {
        return -1;
    }
    I2cLock lock(*this, kI2cLockWaitMs, kI2cLockPollMs);
    if (!lock.Held() || !IsI2cModeOn()) {
        return -1;
    }
    // expectedId 0 takes the first I2C reply, whatever its id.
    return ReadI2cReply(reply, 0);
}

bool CVantrelController::ReadEeprom(int index, int address, unsigned char* out1,
                                    unsigned char* out2, unsigned char* out3, unsigned char* out4) {
    if (!out1 || index < 1 || index > 8 || address < 0 || address > 0xFF) {
        return false;
    }
    I2cLock lock(*this, kI2cLockWaitMs, kI2cLockPollMs);
    if (!lock.Held() || !IsI2cModeOn()) {
        return false;
    }
    unsigned char* outs[4] = {out1, out2, out3, out4};
    // count is the number of leading non-null outputs, 1-4: out1, out2, null, out4 reads two
    // bytes, and out4 is ignored.
    unsigned char count = 1;
    while (count < 4 && outs[count]) {
        ++count;
    }
    // EEPROMs 1-8 map to device addresses 0xA0 to 0xAE in steps of 2; index 3 gives 0xA4.
    const auto device = static_cast<unsigned char>(0xA0 + 2 * (index - 1));
    // 0x82: start, no stop, two bytes (device and memory address) — the read that follows
    // continues from that address.
    const unsigned char pointer[8] = {kI2cWriteReport, 0x82, device,
                                      static_cast<unsigned char>(address)};
    unsigned char reply[8] = {};
    if (SendI2cRequest(pointer) != 0 || ReadI2cReply(reply, kI2cWriteReport) != 0) {
        MapError();
        return false;
    }
    // The read request carries the device address with its low bit set, and the byte count in byte
    // 1.
    const unsigned char request[8] = {kI2cReadReport, count,
                                      static_cast<unsigned char>(device + 1)};
    if (SendI2cRequest(request) != 0 || ReadI2cReply(reply, kI2cReadReport) != 0) {
        MapError();
        return false;
    }
    // The data bytes start at reply[2].
    for (unsigned char i = 0; i < count; ++i) {
        *outs[i] = reply[2 + i];
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Key matrix and the switch thread

bool CVantrelController::OnOwnSwitchThread() const {
    // The thread-local is set only by SwitchThread, so it matches only on this controller's switch
    // thread.
    return switchThreadOf == this;
}

bool CVantrelController::EnableSwitches(bool enable, SwitchCallback callback, int userValue,
                                        bool dualBank) {
    if (!enable) {
        return DisableSwitches();
    }
    if (OnOwnSwitchThread()) {
        return false;  // its thread is the caller
    }
    std::lock_guard<std::mutex> control(switchControl_);
    if (keyEnabled_ || !callback) {
        return false;
    }
    StopSwitchThreadLocked();  // one that a callback's Shutdown let end by itself
    // Two banks only when asked for and the product is 0x03EA; otherwise bank 1 alone.
    const int mode = dualBank && GetProductId() == 0x03EA ? 2 : 1;
    keyMode_ = mode;
    ClearQueue(kKeyMatrixKind - 1);
    const unsigned char report[8] = {kKeyModeReport, static_cast<unsigned char>(mode)};
    if (Write(kSpecialModeInterface, report, sizeof report) != 8) {
        return false;
    }
    const std::string serial = GetSerialNumber();
    const std::string boardName = GetBoardName();
    switchRun_ = true;
    // The new thread sets this event first thing, and this call waits for it before reporting the
    // switches enabled.
    std::shared_ptr<NamedEvent> started =
        named_.OpenOrCreateEvent(SwitchStartEventName(boardName), true, false);
    // Key 0 with state 1 goes to the callback before the thread starts; the answer is not used.
    CallSwitch(callback, serial, 0, 1, userValue);
    previous_ = {};
    {
        std::lock_guard<std::mutex> lock(switchEndLock_);
        // Cleared before the thread starts, so StopSwitchThreadLocked waits for this thread's end
        // rather than an earlier one's.
        switchThreadDone_ = false;
    }
    auto life = std::make_shared<SwitchThreadLife>();
    try {
        switchThread_ = std::thread(&CVantrelController::SwitchThread, this, std::move(callback),
                                    userValue, serial, boardName, started, life);
    } catch (const std::system_error&) {
        {
            // When no thread can be made, the key mode is written off again and the switches stay
            // disabled.
            std::lock_guard<std::mutex> lock(switchEndLock_);
            switchRun_ = false;
            switchThreadDone_ = true;
        }
        const unsigned char off[8] = {kKeyModeReport, 0};
        Write(kSpecialModeInterface, off, sizeof off);
        return false;
    }
    switchLife_ = std::move(life);
    if (started) {
        // Waits without limit; keyEnabled_ is set only after the thread has started.
        started->Wait(-1);
    }
    keyEnabled_ = true;
    return true;
}

bool CVantrelController::DisableSwitches() {
    if (OnOwnSwitchThread()) {
        return false;  // a callback cannot wait for its own thread
    }
    std::lock_guard<std::mutex> control(switchControl_);
    if (!keyEnabled_) {
        return false;
    }
    // The thread ends before the board is told to stop; if that write fails, keyEnabled_ stays
    // set, so a later call tries again.
    StopSwitchThreadLocked();
    ClearQueue(kKeyMatrixKind - 1);
    const unsigned char report[8] = {kKeyModeReport, 0};
    if (Write(kSpecialModeInterface, report, sizeof report) != 8) {
        return false;
    }
    keyEnabled_ = false;
    return true;
}

bool CVantrelController::SwitchThreadRunning() {
    std::lock_guard<std::mutex> lock(switchEndLock_);
    return !switchThreadDone_;
}

void CVantrelController::StopSwitchThreadLocked() {
    switchRun_ = false;
    if (switchThread_.joinable()) {
        // The wake makes the thread's read return 995, so it sees switchRun_ cleared; the done
        // flag is waited for before the join.
        WakeReaders(false);
        std::unique_lock<std::mutex> lock(switchEndLock_);
        switchEnded_.wait(lock, [this] { return switchThreadDone_; });
        lock.unlock();
        switchThread_.join();
    }
    switchLife_.reset();
    // Reports that came after the thread's last read are dropped.
    ClearQueue(kKeyMatrixKind - 1);
}

void CVantrelController::StopWatcher() {
    if (watcherStop_) {
        watcherStop_->Set();
    }
    if (switchThreadEvent_) {
        switchThreadEvent_->Set();
    }
    if (watcher_.joinable()) {
        // Runs on the switch thread or in the destructor, never on the watcher thread it joins.
        watcher_.join();
    }
    watcherStop_.reset();
}

void CVantrelController::SwitchThread(SwitchCallback callback, int userValue, std::string serial,
                                      std::string boardName, std::shared_ptr<NamedEvent> startEvent,
                                      std::shared_ptr<SwitchThreadLife> life) {
    // Lets calls made from inside the callback tell that they run on this thread.
    switchThreadOf = this;
    if (startEvent) {
        // Set first, so EnableSwitches stops waiting even when the watcher cannot be made.
        startEvent->Set();
        startEvent.reset();
    }
    switchThreadEvent_ = named_.OpenOrCreateEvent(SwitchThreadEventName(boardName), false, false);
    // Without a watcher the board works; only refresh requests go unheard.
    watcherStop_ = named_.CreateLocalEvent(true, false);
    if (watcherStop_) {
        try {
            watcher_ = std::thread(&CVantrelController::RefreshWatcher, this, boardName);
        } catch (const std::system_error&) {
            watcherStop_.reset();
        }
    }
    // The first pass asks the board for a full report, so the callback hears every key's state
    // once.
    requestFull_ = true;

    // Single-bank mode needs groups 1 and 2 (0x19, 0x1A); dual-bank mode needs all four.
    const unsigned allGroups =
        keyMode_ == 2 ? (kGroupBank1Low | kGroupBank1High | kGroupBank2Low | kGroupBank2High)
                      : (kGroupBank1Low | kGroupBank1High);
    // Each row's low byte holds bank 1 and its high byte bank 2.
    std::array<std::uint16_t, 8> rows{};
    unsigned groups = 0;  // groups in since the last complete report
    bool full = false;
    bool outOfSequence = false;
    // The thread sleeps in its read until a report comes or WakeReaders asks it to look at
    // its flags; the wake mark is taken before they are looked at, so no wake is missed.
    unsigned wakeMark = ReaderWakeMark();
    while (switchRun_) {
        // exchange clears the request as it is taken, so a refresh that comes during the read
        // starts another full pass.
        if (requestFull_.exchange(false)) {
            const unsigned char request[8] = {kKeyRequestReport};
            Write(kSpecialModeInterface, request, sizeof request);
            full = true;
        }
        Report report{};
        // Waits without limit and ends on a key report, on a wake since wakeMark (995) or on a
        // removed board (55).
        int read = ReadQueued(kKeyMatrixKind, kSpecialModeInterface, report.data(), report.size(),
                              -1, false, &wakeMark);
        if (read == 8) {
            const auto setRows = [&](std::size_t first, int shift) {
                // Shift 0 writes bank 1 into the low byte and keeps the high byte; shift 8 does
                // the reverse. Row 0x12AB given bank-2 byte 0x34 becomes 0x34AB.
                const auto keep = static_cast<std::uint16_t>(shift == 0 ? 0xFF00 : 0x00FF);
                for (std::size_t r = 0; r < 4; ++r) {
                    rows[first + r] = static_cast<std::uint16_t>((rows[first + r] & keep) |
                                                                 (report[1 + r] << shift));
                }
            };
            // A group seen twice starts a new report: the one before was not whole.
            const auto arrived = [&groups](unsigned group) {
                if (groups & group) {
                    groups = 0;
                }
                groups |= group;
            };
            switch (report[0]) {
                case 0x19:
                    setRows(0, 0);
                    arrived(kGroupBank1Low);
                    // A 0x19 ends the effect of an earlier 0x18, so bank-2 groups count again.
                    outOfSequence = false;
                    break;
                case 0x1A:
                    setRows(4, 0);
                    arrived(kGroupBank1High);
                    break;
                case 0x1B:
                case 0x1C:
                    if (!outOfSequence) {
                        setRows(report[0] == 0x1B ? 0 : 4, 8);
                        arrived(report[0] == 0x1B ? kGroupBank2Low : kGroupBank2High);
                    }
                    break;
                case 0x18:
                    // After 0x18, bank-2 groups are ignored until the next 0x19.
                    outOfSequence = true;
                    break;
                default:
                    break;
            }
            // In single-bank mode, 0x1A then 0x19 complete a report, while 0x19 then 0x19 restarts
            // with group 1 alone.
            if ((groups & allGroups) == allGroups) {
                groups = 0;
                const bool go = ProcessKeyReport(rows, full, callback, userValue, serial, *life);
                if (life->controllerGone) {
                    return;  // destroyed from the callback: nothing of it may be touched
                }
                // A callback that answers 0 ends the thread.
                if (!go) {
                    switchRun_ = false;
                }
                // Only the first complete report after a request is handled as full.
                full = false;
            }
        } else if (read == 0 && GetLastDeviceError() == kErrorOperationAborted) {
            // A wake: a fresh mark is taken before the loop looks at switchRun_ and requestFull_,
            // so no later wake is missed.
            wakeMark = ReaderWakeMark();
        } else if (read == 0 && GetLastDeviceError() == kErrorDeviceNotExist) {
            switchRun_ = false;  // the board is gone
        }
    }
    // Cleanup and the done flag come last, and StopSwitchThreadLocked waits for that flag before
    // it joins.
    StopWatcher();
    switchThreadEvent_.reset();
    std::lock_guard<std::mutex> lock(switchEndLock_);
    switchThreadDone_ = true;
    switchEnded_.notify_all();
}

bool CVantrelController::ProcessKeyReport(const std::array<std::uint16_t, 8>& rows, bool full,
                                          const SwitchCallback& callback, int userValue,
                                          const std::string& serial, const SwitchThreadLife& life) {
    // A non-full report equal to the last one causes no callbacks.
    if (!full && rows == previous_) {
        return true;
    }
    bool go = true;
    // In dual-bank mode a second pass covers bits 8-15: pass 0 numbers keys 1-64, and pass 1
    // numbers them 65-128 through the offset 57 (row 0, bit 8 gives 65).
    const int passes = keyMode_ == 2 ? 2 : 1;
    for (int pass = 0; pass < passes && go; ++pass) {
        for (std::size_t r = 0; r < 8 && go; ++r) {
            if (!full && rows[r] == previous_[r]) {
                continue;
            }
            for (int bit = pass * 8; bit < pass * 8 + 8; ++bit) {
                const int state = (rows[r] >> bit) & 1;
                // Compared with previous_, which is updated only after the whole report, so every
                // changed key in every row is reported.
                const bool changed = ((rows[r] ^ previous_[r]) >> bit) & 1;
                if (!full && !changed) {
                    continue;
                }
                const int number = static_cast<int>(r) * 8 + bit + (pass == 0 ? 1 : 57);
                const int answer = CallSwitch(callback, serial, number, state, userValue);
                // Checked straight after each callback: if the controller was destroyed inside it,
                // nothing of the object is touched again.
                if (life.controllerGone) {
                    return false;
                }
                // Stops all further callbacks; previous_ still takes the whole report, so changes
                // not yet reported are not reported later.
                if (answer == 0) {
                    go = false;
                    break;
                }
            }
        }
    }
    if (full) {
        // A full pass ends with key 0, state 0.
        CallSwitch(callback, serial, 0, 0, userValue);
        if (life.controllerGone) {
            return false;
        }
    }
    previous_ = rows;
    return go;
}

void CVantrelController::RefreshWatcher(std::string boardName) {
    std::unique_ptr<NamedEvent> refresh =
        named_.OpenOrCreateEvent(RefreshEventName(boardName), false, false);
    // Only this controller's own stop ends the watcher: the switch thread event is named, so
    // another program's switch thread on the same board signals it too.
    std::vector<NamedEvent*> events = {watcherStop_.get()};
    if (refresh) {
        events.push_back(refresh.get());
    }
    for (;;) {
        std::size_t which = 0;
        WaitResult woken = named_.WaitAny(events, -1, &which);
        // Index 1 is the refresh event: it asks for a full report and wakes the switch thread's
        // read, so the request goes out at once.
        if (woken == WaitResult::Signalled && which == 1) {
            requestFull_ = true;
            WakeReaders(false);
            continue;
        }
        if (woken == WaitResult::Failed && events.size() > 1) {
            events.pop_back();  // refresh requests go unheard; the stop still ends the thread
            continue;
        }
        if (woken != WaitResult::TimedOut) {
            return;  // stopped, or nothing left to wait on
        }
    }
}

}  // namespace zrx
