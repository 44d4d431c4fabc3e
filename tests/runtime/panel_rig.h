// A panel module program run on a thread of its own against the simulator stand-in and
// virtual boards, with helpers to steer the flight and to wait for what the program does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/runtime/frame_fixture.h"
#include "virtual/virtual_device_changes.h"
#include "virtual/virtual_hid.h"

namespace zrx {

// The settings stand-in, counting the writes of each key.
class CountingProfile : public ProfileFiles {
  public:
    explicit CountingProfile(ProfileFiles& inner) : inner_(inner) {}

    int GetInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path) override {
        return inner_.GetInt(section, key, defaultValue, path);
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, std::size_t maxChars,
                          const std::string& path) override {
        return inner_.GetString(section, key, defaultValue, maxChars, path);
    }
    bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++writes_[section + "/" + key];
        }
        return inner_.WriteString(section, key, value, path);
    }
    bool DeleteSection(const std::string& section, const std::string& path) override {
        return inner_.DeleteSection(section, path);
    }

    int Writes(const std::string& section, const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_[section + "/" + key];
    }

  private:
    ProfileFiles& inner_;
    std::mutex mutex_;
    std::map<std::string, int> writes_;
};

class PanelRig : public FrameFixture {
  protected:
    using Entry = std::function<int(const std::string& commandLine, const Platform& platform)>;

    // `textShownEvent`: the completion event the module gives its text lines.
    PanelRig(const char* module, Entry entry, std::uint32_t textShownEvent)
        : module_(module), entry_(std::move(entry)), textShownEvent_(textShownEvent) {
        shell.CreateFolders(kModuleFolder);
        // A dispatch that finds nothing waiting ends a round of the loop, which runs the
        // queued work before the next one.
        sim.SetCallHook([this](const SimCall& call) {
            if (call.operation == "SimConnect_CallDispatch" && call.delivered == 0) {
                std::lock_guard<std::mutex> lock(dispatchLock_);
                ++dispatches_;
                dispatched_.notify_all();
            }
            std::shared_ptr<const CallHook> hook;
            {
                std::lock_guard<std::mutex> lock(dispatchLock_);
                hook = testHook_;
            }
            if (hook) {
                (*hook)(call);
            }
        });
    }
    // A test's own look at every call, on the caller's thread (it may hold the caller there).
    using CallHook = std::function<void(const SimCall&)>;
    void OnEveryCall(CallHook hook) {
        auto shared = std::make_shared<const CallHook>(std::move(hook));
        std::lock_guard<std::mutex> lock(dispatchLock_);
        testHook_ = std::move(shared);
    }
    ~PanelRig() override {
        if (runner_.joinable()) {
            sim.Queue(simmsg::Quit());
            runner_.join();
        }
        // What the program did, for a test that failed.
        if (::testing::Test::HasFailure()) {
            for (const std::string& message : Messages(module_)) {
                std::cerr << "    log: " << message << "\n";
            }
        }
    }

    // Runs another entry (a test's own module) instead, when called before Start.
    void SetEntry(Entry entry) { entry_ = std::move(entry); }

    // A board with that identity, plugged in.
    std::shared_ptr<VirtualBoard> AddBoard(const std::string& serial,
                                           const EepromIdentity& identity) {
        VirtualBoardConfig config;
        config.serial = serial;
        std::shared_ptr<VirtualBoard> board = hid.AddBoard(config);
        board->SetEeprom(1, MakeEeprom(identity));
        return board;
    }

    // The settings file before the start: the log on, then `text` (INI lines).
    void Settings(const std::string& text) {
        shell.PutFile(SettingsPath(module_), "[Misc]\r\nDebug=1\r\n" + text);
    }

    void Start() {
        if (!shell.GetFile(SettingsPath(module_))) {
            Settings("");
        }
        runner_ = std::thread([this] { exitCode_ = entry_("", panelPlatform); });
        WaitForDispatches(1);
    }
    // The simulator quits; the program's exit code.
    int Stop() {
        sim.Queue(simmsg::Quit());
        runner_.join();
        return exitCode_;
    }

    void Send(SimBytes message) { sim.Queue(std::move(message)); }
    void SendEvent(std::uint32_t eventId, std::uint32_t data = 0) {
        Send(simmsg::Event(0, eventId, data));
    }
    void SendData(const std::vector<simmsg::Datum>& data) { Send(simmsg::ObjectData(2, data)); }
    // Returns once every panel taken so far ("Processing radio: ") has had its first full
    // switch report handled; what that report does (a radio panel's lamp test released, a
    // multi radio panel's selector) is done by then.
    void Settle() {
        Sync();
        ASSERT_TRUE(Eventually([&] {
            const std::string endOfReport = " - Processing Button 00 (Up)";
            std::size_t taken = 0;
            std::size_t reported = 0;
            for (const std::string& message : Messages(module_)) {
                taken += message.rfind("Processing radio: ", 0) == 0 ? 1 : 0;
                reported += message.size() > endOfReport.size() &&
                                    message.compare(message.size() - endOfReport.size(),
                                                    endOfReport.size(), endOfReport) == 0
                                ? 1
                                : 0;
            }
            return reported >= taken;
        }));
        Sync();
    }

    // Returns once every message queued so far has been handled, and the work queued by then
    // has run.
    void Sync() {
        ASSERT_TRUE(Eventually([&] { return sim.Pending() == 0; }));
        WaitForDispatches(Dispatches() + 2);
    }
    void WaitForDispatches(int count) {
        std::unique_lock<std::mutex> lock(dispatchLock_);
        ASSERT_TRUE(dispatched_.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return dispatches_ >= count; }));
    }
    int Dispatches() {
        std::lock_guard<std::mutex> lock(dispatchLock_);
        return dispatches_;
    }

    // Waits until `done` holds; a guard against hanging, not a timing check.
    static bool Eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static void Tap(VirtualBoard& board, int number) {
        board.Press(number);
        board.Release(number);
    }

    // Every call but the polling, as text.
    std::vector<std::string> CallTexts() const {
        std::vector<std::string> out;
        for (const SimCall& call : sim.Calls()) {
            if (call.operation != "SimConnect_CallDispatch") {
                out.push_back(call.ToString());
            }
        }
        return out;
    }

    // Client events transmitted, as (event id, data).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Transmitted() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const SimCall& call : sim.CallsOf("SimConnect_TransmitClientEvent")) {
            out.emplace_back(call.dwords[1], call.dwords[2]);
        }
        return out;
    }
    bool WaitForTransmitted(std::size_t count) {
        return Eventually([&] { return Transmitted().size() >= count; });
    }

    struct ShownText {
        std::uint32_t type;
        std::uint32_t eventId;
        float seconds;
        std::string text;  // the bytes sent, closing NULs included
    };
    std::vector<ShownText> Texts() const {
        std::vector<ShownText> out;
        for (const SimCall& call : sim.CallsOf("SimConnect_Text")) {
            EXPECT_EQ(call.dwords[2], call.bytes.size()) << call.ToString();
            out.push_back({call.dwords[0], call.dwords[1], call.number,
                           std::string(call.bytes.begin(), call.bytes.end())});
        }
        return out;
    }
    std::size_t MenusShown(std::uint32_t menuId) const {
        std::size_t count = 0;
        for (const ShownText& text : Texts()) {
            count += text.type == 0x200 && text.eventId == menuId ? 1 : 0;
        }
        return count;
    }
    // Simulator text lines of one colour (0x101 white, 0x102 red), without the closing NUL.
    std::vector<std::string> Lines(std::uint32_t type) const {
        std::vector<std::string> out;
        for (const ShownText& text : Texts()) {
            if (text.type == type) {
                EXPECT_EQ(text.eventId, textShownEvent_);
                EXPECT_EQ(text.text.back(), '\0');
                out.push_back(text.text.substr(0, text.text.size() - 1));
            }
        }
        return out;
    }

    std::size_t LogCount(const std::string& message) const {
        std::vector<std::string> messages = Messages(module_);
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }
    std::string Setting(const char* section, const std::string& key) {
        return profile.GetString(section, key, "<missing>", 100, SettingsPath(module_));
    }

    VirtualHid hid;
    VirtualDeviceChanges deviceChanges{hid};
    CountingProfile counting{profile};
    Platform panelPlatform{&sim,          &shell, &registry, &counting,
                           &namedObjects, &clock, &hid,      &deviceChanges};

  private:
    const char* module_;
    Entry entry_;
    std::uint32_t textShownEvent_;
    std::thread runner_;
    std::atomic<int> exitCode_{-99};
    std::mutex dispatchLock_;
    std::shared_ptr<const CallHook> testHook_;
    std::condition_variable dispatched_;
    int dispatches_ = 0;
};

}  // namespace zrx
