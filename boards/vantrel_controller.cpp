#include "boards/vantrel_controller.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "boards/board_names.h"
#include "boards/controller_log.h"
#include "boards/last_error.h"
#include "boards/segment_font.h"

namespace zrx {

namespace {

constexpr int kSpecialMode = 1;  // every board report travels on interface 1
constexpr int kKeyReadTimeoutMs = 50;
constexpr unsigned kSwitchStartSleepMs = 250;
constexpr unsigned kSwitchPauseMs = 1;
constexpr int kWatcherStopWaitMs = 500;
constexpr int kWatcherRefreshWaitMs = 200;
constexpr int kStopStepMs = 500;
constexpr unsigned kStopPauseMs = 100;

// The queue a reply belongs to (1..8), or 0 for reports nobody reads.
int ReportKind(unsigned char id) {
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
    return 0;
}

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
    std::lock_guard<std::mutex> lock(identityLock_);
    if (productId_ == 0) {
        productId_ = layer_.GetProductId(handle_);
    }
    return productId_;
}

std::string IOWarrior::GetSerialNumber(bool refresh) {
    std::lock_guard<std::mutex> lock(identityLock_);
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

// ---------------------------------------------------------------------------------------------
// Construction and teardown

CVantrelController::CVantrelController(DeviceLayer& layer, DeviceHandle handle,
                                       NamedObjects& namedObjects, Clock& clock, Shell& shell)
    : IOWarrior(layer, handle), named_(namedObjects), clock_(clock), shell_(shell) {
    for (auto& pair : modelCache_) {
        pair = {-1, -1};
    }
}

CVantrelController::~CVantrelController() {
    Shutdown();
    Unlock();
}

void CVantrelController::Shutdown() {
    readerRun_ = false;
    if (layer_.IsValid(handle_)) {
        EnableLedMatrix(false);
    }
    StopSwitchThread();
    for (std::size_t i = 0; i < kQueueCount; ++i) {
        ClearQueue(i);
    }
    keyEnabled_ = false;
    {
        // A board that is gone shows nothing any more.
        std::lock_guard<std::mutex> lock(outputLock_);
        ledEnabled_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(i2cLock_);
        i2cMarker_.reset();
    }
    std::lock_guard<std::mutex> lock(identityLock_);
    ReleaseIdentity();
}

int CVantrelController::Lock() {
    std::lock_guard<std::mutex> lock(claimLock_);
    if (claim_) {
        return 212;
    }
    CreateResult result = CreateResult::Failed;
    std::unique_ptr<NamedMutex> claim =
        named_.OpenOrCreateMutex(ClaimName(GetProductId(), GetSerialNumber()), true, &result);
    if (result == CreateResult::AlreadyExisted) {
        return 183;
    }
    claim_ = std::move(claim);
    return 0;
}

void CVantrelController::Unlock() {
    std::lock_guard<std::mutex> lock(claimLock_);
    claim_.reset();
}

// ---------------------------------------------------------------------------------------------
// Report I/O

void CVantrelController::MapError() {
    if (GetLastDeviceError() == kErrorInvalidParameter && !layer_.IsValid(handle_)) {
        SetLastDeviceError(kErrorDeviceNotExist);
    }
}

void CVantrelController::ReportException(const char* function, const char* what) {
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
    return -1;
}

int CVantrelController::ReadWithQueue(int kind, int interfaceNumber, unsigned char* out,
                                      std::size_t length) {
    try {
        return ReadWithQueueUnguarded(kind, interfaceNumber, out, length);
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
    if (written != length) {
        MapError();
    }
    return static_cast<int>(written);
}

void CVantrelController::ClearQueue(std::size_t index) {
    std::lock_guard<std::mutex> lock(queueLock_);
    queues_[index].clear();
}

int CVantrelController::ReadWithQueueUnguarded(int kind, int interfaceNumber, unsigned char* out,
                                               std::size_t length) {
    if (kind < 1 || kind > 8) {
        return -1;
    }
    length = std::min<std::size_t>(length, sizeof(Report));
    if (out) {
        std::lock_guard<std::mutex> lock(queueLock_);
        auto& queue = queues_[static_cast<std::size_t>(kind - 1)];
        if (!queue.empty()) {
            std::memcpy(out, queue.front().data(), length);
            queue.pop_front();
            return 8;
        }
    }
    readerRun_ = true;
    int result = 0;
    while (readerRun_) {
        Report report{};
        std::size_t read = layer_.Read(handle_, interfaceNumber, report.data(), report.size());
        if (read != report.size()) {
            MapError();
        }
        result = static_cast<int>(read);
        if (read == report.size()) {
            int reportKind = ReportKind(report[0]);
            if (reportKind == kind) {
                if (out) {
                    std::memcpy(out, report.data(), length);
                }
                readerRun_ = false;
                return 8;
            }
            if (reportKind != 0) {
                std::lock_guard<std::mutex> lock(queueLock_);
                auto& queue = queues_[static_cast<std::size_t>(reportKind - 1)];
                if (queue.size() == kQueueLimit) {
                    queue.pop_front();  // nobody reads these kinds; keep the newest
                }
                queue.push_back(report);
            }
            continue;
        }
        // Only a time-out is worth another read; the key-matrix reader polls and returns.
        if (read != 0 || kind == kKeyMatrixKind || GetLastDeviceError() != kErrorTimeout) {
            return result;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// LED matrix

bool CVantrelController::EnableLedMatrix(bool enable) {
    std::lock_guard<std::mutex> lock(outputLock_);
    if (enable == ledEnabled_) {
        return true;
    }
    const unsigned char report[8] = {kLedModeReport, static_cast<unsigned char>(enable ? 1 : 0)};
    if (Write(kSpecialMode, report, sizeof report) != 8) {
        return false;
    }
    rowCache_ = {};
    ledEnabled_ = enable;
    return true;
}

bool CVantrelController::IsLedMatrixEnabled() {
    std::lock_guard<std::mutex> lock(outputLock_);
    return ledEnabled_;
}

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
    if (Write(kSpecialMode, report, sizeof report) != 8) {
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
    std::lock_guard<std::mutex> lock(outputLock_);
    if (!ledEnabled_) {
        return -3;
    }
    if (!text) {
        return -1;
    }
    const std::string t(text);
    // Points ride on the digit before them, so they do not count as digits.
    long long points = 0;
    for (std::size_t at = t.find('.'); at != std::string::npos; at = t.find('.', at + 1)) {
        ++points;
        if (width != -1 && points >= width) {
            break;
        }
    }
    const long long digits = static_cast<long long>(t.size()) - points;
    long long w = width == -1 ? digits : width;
    std::string shown;
    if (w >= 0 && (justify == 0 || justify == 1)) {
        if (w <= digits) {
            auto keep = static_cast<std::size_t>(points + w);
            shown = justify == 0 ? t.substr(0, keep) : t.substr(t.size() - keep);
        } else {
            std::string padding(static_cast<std::size_t>(w - digits), pad);
            shown = justify == 0 ? t + padding : padding + t;
        }
    }
    for (int segment = 0; segment < 8; ++segment) {
        std::array<unsigned char, 4> bytes = rowCache_[static_cast<std::size_t>(segment)];
        long long digit = 0;
        for (std::size_t i = 0; i < shown.size(); ++i, ++digit) {
            unsigned code = SegmentCode(shown[i]);
            if (i + 1 < shown.size() && shown[i + 1] == '.') {
                code |= 0x80;
                ++i;
            }
            long long column = static_cast<long long>(position) - 1 + digit;
            if (column < 0 || column > 31) {
                continue;
            }
            auto mask = static_cast<unsigned char>(1u << (column % 8));
            auto& byte = bytes[static_cast<std::size_t>(column / 8)];
            byte =
                static_cast<unsigned char>((code >> segment) & 1u ? (byte | mask) : (byte & ~mask));
        }
        if (WriteRowLocked(segment, bytes) != 0) {
            return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// I2C and EEPROM

bool CVantrelController::IsI2cModeOn() {
    return named_.MutexExists(I2cMarkerName(GetProductId(), GetSerialNumber()));
}

bool CVantrelController::SetI2cMode(bool on) {
    if (on && IsI2cModeOn()) {
        return true;
    }
    const unsigned char report[8] = {kI2cModeReport, static_cast<unsigned char>(on ? 1 : 0)};
    if (Write(kSpecialMode, report, sizeof report) != 8) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(i2cLock_);
        if (on) {
            i2cMarker_ = named_.OpenOrCreateMutex(I2cMarkerName(GetProductId(), GetSerialNumber()),
                                                  true, nullptr);
        } else {
            i2cMarker_.reset();
        }
    }
    ClearQueue(kI2cKind - 1);
    ClearQueue(kQueueCount - 1);
    return true;
}

int CVantrelController::I2cWrite(const unsigned char report[8]) {
    if (!report || !IsI2cModeOn()) {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(critical_);
    // A short write is a failure whatever the count; the last error tells why.
    return Write(kSpecialMode, report, 8) == 8 ? 0 : -1;
}

int CVantrelController::I2cRead(unsigned char reply[8]) {
    if (!reply || !IsI2cModeOn()) {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(critical_);
    int read = ReadWithQueue(kI2cKind, kSpecialMode, reply, 8);
    if (read != 8) {
        return read < 0 ? read : -1;
    }
    if ((reply[0] == kI2cWriteReport || reply[0] == kI2cReadReport) && (reply[1] & 0x80)) {
        return -1;
    }
    return 0;
}

bool CVantrelController::ReadEeprom(int index, int address, unsigned char* out1,
                                    unsigned char* out2, unsigned char* out3, unsigned char* out4) {
    if (!out1 || index < 1 || index > 8 || address < 0 || address > 0xFF || !IsI2cModeOn()) {
        return false;
    }
    unsigned char* outs[4] = {out1, out2, out3, out4};
    unsigned char count = 1;
    while (count < 4 && outs[count]) {
        ++count;
    }
    std::lock_guard<std::recursive_mutex> lock(critical_);
    const auto device = static_cast<unsigned char>(0xA0 + 2 * (index - 1));
    const unsigned char pointer[8] = {kI2cWriteReport, 0x82, device,
                                      static_cast<unsigned char>(address)};
    unsigned char reply[8] = {};
    if (I2cWrite(pointer) != 0 || I2cRead(reply) != 0 || reply[0] != kI2cWriteReport) {
        MapError();
        return false;
    }
    const unsigned char request[8] = {kI2cReadReport, count,
                                      static_cast<unsigned char>(device + 1)};
    if (I2cWrite(request) != 0 || I2cRead(reply) != 0 || reply[0] != kI2cReadReport) {
        MapError();
        return false;
    }
    for (unsigned char i = 0; i < count; ++i) {
        *outs[i] = reply[2 + i];
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Key matrix and the switch thread

bool CVantrelController::EnableSwitches(bool enable, SwitchCallback callback, int userValue,
                                        bool dualBank) {
    if (!enable) {
        return DisableSwitches();
    }
    if (keyEnabled_ || !callback || switchThread_.joinable()) {
        return false;
    }
    const int mode = dualBank && GetProductId() == 0x03EA ? 2 : 1;
    keyMode_ = mode;
    ClearQueue(kKeyMatrixKind - 1);
    const unsigned char report[8] = {kKeyModeReport, static_cast<unsigned char>(mode)};
    if (Write(kSpecialMode, report, sizeof report) != 8) {
        return false;
    }
    const std::string serial = GetSerialNumber();
    switchRun_ = true;
    std::shared_ptr<NamedEvent> started =
        named_.OpenOrCreateEvent(SwitchStartEventName(serial), true, false);
    CallSwitch(callback, serial, 0, 1, userValue);
    previous_ = {};
    {
        std::lock_guard<std::mutex> lock(threadStateLock_);
        switchThreadDone_ = false;
    }
    try {
        switchThread_ = std::thread(&CVantrelController::SwitchThread, this, std::move(callback),
                                    userValue, serial, started);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(threadStateLock_);
        switchRun_ = false;
        switchThreadDone_ = true;
        const unsigned char off[8] = {kKeyModeReport, 0};
        Write(kSpecialMode, off, sizeof off);
        return false;
    }
    if (started) {
        started->Wait(-1);
    }
    keyEnabled_ = true;
    return true;
}

bool CVantrelController::DisableSwitches() {
    if (!keyEnabled_) {
        return false;
    }
    if (switchThreadOf == this) {
        return false;  // a callback cannot wait for its own thread
    }
    StopSwitchThread();
    ClearQueue(kKeyMatrixKind - 1);
    const unsigned char report[8] = {kKeyModeReport, 0};
    if (Write(kSpecialMode, report, sizeof report) != 8) {
        return false;
    }
    keyEnabled_ = false;
    return true;
}

bool CVantrelController::SwitchThreadRunning() {
    std::lock_guard<std::mutex> lock(threadStateLock_);
    return !switchThreadDone_;
}

void CVantrelController::StopSwitchThread() {
    switchRun_ = false;
    if (switchThread_.joinable()) {
        std::unique_lock<std::mutex> lock(threadStateLock_);
        while (!threadState_.wait_for(lock, std::chrono::milliseconds(kStopStepMs),
                                      [this] { return switchThreadDone_; })) {
            lock.unlock();
            clock_.SleepMs(kStopPauseMs);
            lock.lock();
        }
        lock.unlock();
        switchThread_.join();
    }
    ClearQueue(kKeyMatrixKind - 1);
}

void CVantrelController::SwitchThread(SwitchCallback callback, int userValue, std::string serial,
                                      std::shared_ptr<NamedEvent> startEvent) {
    switchThreadOf = this;
    if (startEvent) {
        startEvent->Set();
        startEvent.reset();
    }
    layer_.SetReadTimeout(handle_, kKeyReadTimeoutMs);
    std::unique_ptr<NamedEvent> threadEvent =
        named_.OpenOrCreateEvent(SwitchThreadEventName(serial), false, false);
    {
        std::lock_guard<std::mutex> lock(threadStateLock_);
        watcherStop_ = false;
    }
    std::thread watcher;
    try {
        watcher = std::thread(&CVantrelController::RefreshWatcher, this, serial);
    } catch (const std::system_error&) {
        // Without a watcher the board works; only refresh requests go unheard.
    }
    clock_.SleepMs(kSwitchStartSleepMs);
    requestFull_ = true;

    std::array<std::uint16_t, 8> rows{};
    bool held = false;
    bool full = false;
    bool outOfSequence = false;
    while (switchRun_) {
        if (!held) {
            critical_.lock();
            held = true;
        }
        if (requestFull_.exchange(false)) {
            const unsigned char request[8] = {kKeyRequestReport};
            Write(kSpecialMode, request, sizeof request);
            full = true;
        }
        Report report{};
        int read = ReadWithQueue(kKeyMatrixKind, kSpecialMode, report.data(), report.size());
        if (read == 8) {
            switch (report[0]) {
                case 0x19:
                    for (std::size_t r = 0; r < 4; ++r) {
                        rows[r] = static_cast<std::uint16_t>((rows[r] & 0xFF00) | report[1 + r]);
                    }
                    critical_.unlock();
                    held = false;
                    outOfSequence = false;
                    if (!ProcessKeyReport(rows, full, callback, userValue, serial)) {
                        switchRun_ = false;
                    }
                    full = false;
                    break;
                case 0x1A:
                    for (std::size_t r = 0; r < 4; ++r) {
                        rows[4 + r] =
                            static_cast<std::uint16_t>((rows[4 + r] & 0xFF00) | report[1 + r]);
                    }
                    break;
                case 0x1B:
                case 0x1C:
                    if (!outOfSequence) {
                        std::size_t first = report[0] == 0x1B ? 0 : 4;
                        for (std::size_t r = 0; r < 4; ++r) {
                            rows[first + r] = static_cast<std::uint16_t>(
                                (rows[first + r] & 0x00FF) | (report[1 + r] << 8));
                        }
                    }
                    break;
                case 0x18:
                    outOfSequence = true;
                    break;
                default:
                    break;
            }
        } else {
            if (held) {
                critical_.unlock();
                held = false;
            }
            if (read == 0 && GetLastDeviceError() == kErrorDeviceNotExist) {
                switchRun_ = false;  // the board is gone
            }
        }
        clock_.SleepMs(kSwitchPauseMs);
    }
    if (held) {
        critical_.unlock();
    }
    {
        std::lock_guard<std::mutex> lock(threadStateLock_);
        watcherStop_ = true;
        threadState_.notify_all();
    }
    if (threadEvent) {
        threadEvent->Set();
    }
    if (watcher.joinable()) {
        watcher.join();
    }
    std::lock_guard<std::mutex> lock(threadStateLock_);
    switchThreadDone_ = true;
    threadState_.notify_all();
}

bool CVantrelController::ProcessKeyReport(const std::array<std::uint16_t, 8>& rows, bool full,
                                          const SwitchCallback& callback, int userValue,
                                          const std::string& serial) {
    if (!full && rows == previous_) {
        return true;
    }
    bool go = true;
    const int passes = keyMode_ == 2 ? 2 : 1;
    for (int pass = 0; pass < passes && go; ++pass) {
        for (std::size_t r = 0; r < 8 && go; ++r) {
            if (!full && rows[r] == previous_[r]) {
                continue;
            }
            for (int bit = pass * 8; bit < pass * 8 + 8; ++bit) {
                const int state = (rows[r] >> bit) & 1;
                const bool changed = ((rows[r] ^ previous_[r]) >> bit) & 1;
                if (!full && !changed) {
                    continue;
                }
                const int number = static_cast<int>(r) * 8 + bit + (pass == 0 ? 1 : 57);
                if (CallSwitch(callback, serial, number, state, userValue) == 0) {
                    go = false;
                    break;
                }
            }
        }
    }
    if (full) {
        CallSwitch(callback, serial, 0, 0, userValue);
    }
    previous_ = rows;
    return go;
}

void CVantrelController::RefreshWatcher(std::string serial) {
    std::unique_ptr<NamedEvent> threadEvent =
        named_.OpenOrCreateEvent(SwitchThreadEventName(serial), false, false);
    std::unique_ptr<NamedEvent> refresh =
        named_.OpenOrCreateEvent(RefreshEventName(serial), false, false);
    auto stopped = [this] {
        std::lock_guard<std::mutex> lock(threadStateLock_);
        return watcherStop_;
    };
    auto pause = [this](int ms) {
        std::unique_lock<std::mutex> lock(threadStateLock_);
        threadState_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return watcherStop_; });
    };
    // The thread event is named, so another program's switch thread on the same board may
    // signal it too: only this controller's own stop ends the watcher.
    while (!stopped()) {
        if (threadEvent) {
            threadEvent->Wait(kWatcherStopWaitMs);
        } else {
            pause(kWatcherStopWaitMs);
        }
        if (stopped()) {
            break;
        }
        if (refresh) {
            if (refresh->Wait(kWatcherRefreshWaitMs) == WaitResult::Signalled) {
                requestFull_ = true;
            }
        } else {
            pause(kWatcherRefreshWaitMs);
        }
    }
}

}  // namespace zrx
