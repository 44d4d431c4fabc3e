// What a board sends: input reports of any length and id on either interface, some answering
// the program's output reports and some arriving on their own, read through the device layer
// by a controller that sorts them, takes I2C replies (which may lie about their counts or
// answer nothing asked) and turns key-matrix reports into switch calls.
//
// Input (fuzz_input.h): selector bits 0-1 the work (switches, an EEPROM read, identification,
// raw reads), bits 2-4 its parameter, bits 5-6 the special-mode interface's input report
// length, bit 7 the dual-bank product; then the reports, each a control byte and the bytes.
// Control bit 0: the interface; bit 1: an answer, sent once the program writes an output report
// with the id in bits 2-7 (0: any), rather than at once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boards/device_layer.h"
#include "boards/vantrel_controller.h"
#include "fuzz/fuzz_input.h"
#include "platform/hid.h"
#include "virtual/manual_clock.h"
#include "virtual/memory_named_objects.h"
#include "virtual/memory_shell.h"

namespace zrx {
namespace {

constexpr std::size_t kMaxReports = 96;
constexpr std::uint16_t kSpecialModeLengths[4] = {8, 7, 9, 64};
constexpr std::uint8_t kOnInterface1 = 0x01;
constexpr std::uint8_t kAnswer = 0x02;
constexpr int kAnsweredIdShift = 2;

struct ScriptedReport {
    int interfaceNumber;
    bool answer;
    unsigned char answers;  // the output report id it answers; 0 any
    std::vector<std::uint8_t> bytes;
};

// The board's side: reports handed out in script order. A report sent at once is readable
// from the start (or once the answers before it are out); an answer waits for its output report.
// Once the script is spent the next output report finds the board pulled out, so a program that
// asks more than the script answers learns so at once instead of after its reply time-outs (an
// answer waiting for another report id still leaves it to time out).
class Script {
  public:
    explicit Script(std::vector<ScriptedReport> reports) : reports_(std::move(reports)) {
        std::lock_guard<std::mutex> lock(mutex_);
        ReleaseUnasked();
    }

    HidIoResult Read(int interfaceNumber, unsigned char* out, std::size_t length, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] {
            return cancelled_[interfaceNumber] || gone_ || !out_[interfaceNumber].empty();
        };
        if (timeoutMs < 0) {
            changed_.wait(lock, ready);
        } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
            return {HidIoStatus::TimedOut, 0};
        }
        if (cancelled_[interfaceNumber]) {
            return {HidIoStatus::Cancelled, 0};
        }
        if (out_[interfaceNumber].empty()) {
            return {HidIoStatus::Gone, 0};
        }
        std::vector<std::uint8_t> report = std::move(out_[interfaceNumber].front());
        out_[interfaceNumber].pop_front();
        ++taken_;
        changed_.notify_all();
        // A read delivers at most the report length; a shorter report leaves the rest as it was.
        const std::size_t count = std::min(report.size(), length);
        std::copy(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(count), out);
        return {HidIoStatus::Ok, count};
    }

    // False when the board is gone.
    bool Written(unsigned char reportId) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next_ == reports_.size()) {
            gone_ = true;
            changed_.notify_all();
        } else if (reports_[next_].answers == 0 || reports_[next_].answers == reportId) {
            Release();
            ReleaseUnasked();
        }
        return !gone_;
    }

    void Cancel(int interfaceNumber) {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_[interfaceNumber] = true;
        changed_.notify_all();
    }

    // Every report released has been read.
    bool Delivered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_ == next_;
    }
    bool AllDelivered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_ == reports_.size();
    }

  private:
    void Release() {
        out_[reports_[next_].interfaceNumber].push_back(reports_[next_].bytes);
        ++next_;
        changed_.notify_all();
    }
    void ReleaseUnasked() {
        while (next_ < reports_.size() && !reports_[next_].answer) {
            Release();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::vector<ScriptedReport> reports_;
    std::size_t next_ = 0;
    std::size_t taken_ = 0;
    std::deque<std::vector<std::uint8_t>> out_[2];
    bool cancelled_[2] = {false, false};
    bool gone_ = false;
};

class ScriptedConnection : public HidConnection {
  public:
    ScriptedConnection(Script& script, int interfaceNumber)
        : script_(script), interfaceNumber_(interfaceNumber) {}

    HidIoResult ReadReport(unsigned char* out, std::size_t length, int timeoutMs) override {
        return script_.Read(interfaceNumber_, out, length, timeoutMs);
    }
    HidIoResult WriteReport(const unsigned char* data, std::size_t length, int) override {
        if (!script_.Written(length > 0 ? data[0] : 0)) {
            return {HidIoStatus::Gone, 0};
        }
        return {HidIoStatus::Ok, length};
    }
    void Cancel() override { script_.Cancel(interfaceNumber_); }

  private:
    Script& script_;
    const int interfaceNumber_;
};

// One board with its two interfaces, as the system lists them.
class ScriptedHid : public HidTransport {
  public:
    ScriptedHid(Script& script, std::uint16_t productId, std::uint16_t specialModeLength)
        : script_(script), productId_(productId), specialModeLength_(specialModeLength) {}

    bool Load() override { return true; }
    void Unload() override {}
    std::vector<HidDeviceInfo> Enumerate(
        const std::function<bool(std::uint16_t, std::uint16_t)>& accept) override {
        std::vector<HidDeviceInfo> list;
        if (!accept(0x1FD1, productId_)) {
            return list;
        }
        for (int number = 0; number < 2; ++number) {
            HidDeviceInfo info;
            info.path = "\\\\?\\hid#vid_1fd1&pid_" +
                        std::string(productId_ == 0x03EA ? "03ea" : "03e8") + "&mi_0" +
                        std::to_string(number) +
                        "#8&2b1c0000&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
            info.vendorId = 0x1FD1;
            info.productId = productId_;
            info.versionNumber = 0x1030;
            info.inputReportLength = number == 0 ? 5 : specialModeLength_;
            info.outputReportLength = number == 0 ? 5 : 8;
            info.parentKey = "USB\\VID_1FD1&PID_03E8\\6&1A2B0000";
            info.indexedString0 = std::u16string(1, u'\u0409');
            info.serialNumber = u"00001000";
            list.push_back(info);
        }
        return list;
    }
    std::unique_ptr<HidConnection> Open(const std::string& path) override {
        return std::make_unique<ScriptedConnection>(
            script_, path.find("mi_01") != std::string::npos ? 1 : 0);
    }

  private:
    Script& script_;
    const std::uint16_t productId_;
    const std::uint16_t specialModeLength_;
};

// Waits until `done` holds; a guard against a hang, not a timing.
template <typename Done>
bool Eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void RunSwitches(DeviceLayer& layer, DeviceHandle handle, CVantrelController& controller,
                 Script& script, bool dualBank) {
    const bool enabled = controller.EnableSwitches(
        true,
        [](const char* serial, int number, int state, int) {
            // Switch numbers and states as the callback's contract gives them.
            if (!serial || number < 0 || number > 128 || (state != 0 && state != 1)) {
                __builtin_trap();
            }
            return 1;
        },
        0, dualBank);
    // Reports of another length than 8 never make a whole read: nothing to wait for then.
    if (enabled && layer.InputReportLength(handle, 1) == 8) {
        // Every report read, and the switch thread back waiting for the next one.
        Eventually([&] {
            return !controller.SwitchThreadRunning() ||
                   (script.Delivered() && layer.ReadersWaiting(handle, 1) > 0);
        });
    }
    controller.DisableSwitches();
}

void RunEepromRead(CVantrelController& controller, int parameter) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    controller.SetI2cMode(true);
    switch (parameter & 3) {
        case 0:
            controller.ReadEeprom(1, 0x63, &bytes[0]);
            break;
        case 1:
            controller.ReadEeprom(1, 0x65, &bytes[0], &bytes[1]);
            break;
        case 2:
            controller.ReadEeprom(2, 0x83, &bytes[0], &bytes[1], &bytes[2]);
            break;
        default:
            controller.ReadEeprom(1, 0x90, &bytes[0], &bytes[1], &bytes[2], &bytes[3]);
            break;
    }
    // Bit 2: a request of the program's own, and its reply.
    if (parameter & 4) {
        unsigned char reply[8] = {};
        const unsigned char request[8] = {CVantrelController::kI2cReadReport, 0xC2, 0xA1};
        if (controller.I2cWrite(request) == 0) {
            controller.I2cRead(reply);
        }
    }
}

void RunIdentification(CVantrelController& controller, int parameter) {
    std::string model;
    controller.GetModel(model, 1 + (parameter & 1));
    const BoardIdentity identity = controller.GetIdentity();
    volatile std::size_t texts = identity.ModelText().size() + identity.DateText().size();
    (void)texts;
}

void RunRawReads(DeviceLayer& layer, DeviceHandle handle, CVantrelController& controller,
                 Script& script, int parameter) {
    layer.SetReadTimeout(handle, 5);
    // Bit 0: an I2C request of the program's own is out, so I2C replies are kept as well.
    if (parameter & 1) {
        controller.SetI2cMode(true);
        const unsigned char request[8] = {CVantrelController::kI2cReadReport, 0x01, 0xA1};
        controller.I2cWrite(request);
    }
    unsigned char report[DeviceLayer::kMaxReportLength];
    // Until the script is spent. The key-matrix kind polls with the board's time-out (the
    // other kinds wait for their report without limit); each read sorts what it does not want
    // into the other queues.
    for (int reads = 0; reads < 128 && !script.AllDelivered(); ++reads) {
        controller.ReadWithQueue(CVantrelController::kKeyMatrixKind, 1, report, 8);
        layer.Read(handle, 0, report, sizeof report, 0);
    }
}

}  // namespace
}  // namespace zrx

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zrx;
    const fuzz::SplitInput input = fuzz::Split(data, size, kMaxReports);
    std::vector<ScriptedReport> reports;
    for (const fuzz::Record& record : input.records) {
        if (record.empty()) {
            continue;
        }
        reports.push_back({(record[0] & kOnInterface1) != 0 ? 1 : 0, (record[0] & kAnswer) != 0,
                           static_cast<unsigned char>(record[0] >> kAnsweredIdShift),
                           std::vector<std::uint8_t>(record.begin() + 1, record.end())});
    }
    const int work = input.selector & 3;
    const int parameter = (input.selector >> 2) & 7;
    const std::uint16_t length = kSpecialModeLengths[(input.selector >> 5) & 3];
    const bool dualBank = (input.selector & 0x80) != 0;

    Script script(std::move(reports));
    ScriptedHid hid(script, dualBank ? 0x03EA : 0x03E8, length);
    MemoryKernel kernel;
    MemoryNamedObjects named{kernel};
    ManualClock clock;
    MemoryShell shell;
    DeviceLayer layer{hid};
    const DeviceHandle handle = layer.OpenAll();
    if (handle == DeviceHandle::None) {
        return 0;
    }
    {
        CVantrelController controller(layer, handle, named, clock, shell);
        switch (work) {
            case 0:
                RunSwitches(layer, handle, controller, script, dualBank);
                break;
            case 1:
                RunEepromRead(controller, parameter);
                break;
            case 2:
                RunIdentification(controller, parameter);
                break;
            default:
                RunRawReads(layer, handle, controller, script, parameter);
                break;
        }
        controller.Shutdown();
    }
    layer.CloseAll();
    return 0;
}
