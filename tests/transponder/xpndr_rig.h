// ZRX-XPNDR run on a thread of its own against the simulator stand-in, virtual transponder
// boards and a desktop with a TCP_CLIENT receiver window, with helpers to steer the flight
// and to wait for what the program does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/frame_fixture.h"
#include "transponder/transponder_program.h"
#include "virtual/recording_windows.h"
#include "virtual/virtual_device_changes.h"
#include "virtual/virtual_hid.h"

namespace zrx {

class XpndrRig : public FrameFixture {
  protected:
    static constexpr const char* kModule = "ZRX-XPNDR";

    XpndrRig() {
        shell.CreateFolders(kModuleFolder);
        shell.PutFile(SettingsPath(kModule), "[Misc]\r\nDebug=1\r\n");
        receiver = windows.AddWindow("TCP_CLIENT", "");
        sim.SetCallHook([this](const SimCall& call) {
            if (call.operation == "SimConnect_CallDispatch") {
                std::lock_guard<std::mutex> lock(dispatchLock_);
                ++dispatches_;
                dispatched_.notify_all();
            } else if (call.operation == "SimConnect_TransmitClientEvent") {
                Note("event " + std::to_string(call.dwords[1]) + " " +
                     std::to_string(call.dwords[2]));
            }
        });
        windows.SetSendHook(
            [this](const RecordingWindows::Received& received) { Note("text " + received.text); });
    }
    ~XpndrRig() override {
        if (runner_.joinable()) {
            sim.Queue(simmsg::Quit());
            runner_.join();
        }
        if (::testing::Test::HasFailure()) {
            for (const std::string& message : Messages(kModule)) {
                std::cerr << "    log: " << message << "\n";
            }
        }
    }

    std::shared_ptr<VirtualBoard> AddBoard(
        const std::string& serial,
        const EepromIdentity& identity = eeprom_presets::TransponderPanel()) {
        VirtualBoardConfig config;
        config.serial = serial;
        std::shared_ptr<VirtualBoard> board = hid.AddBoard(config);
        board->SetEeprom(1, MakeEeprom(identity));
        return board;
    }

    // Another desktop than the recording one, before Start.
    void UseWindows(WindowMessaging* other) { xpndrPlatform.windowMessages = other; }

    void Start() {
        runner_ = std::thread([this] { exitCode_ = TransponderMain("", xpndrPlatform); });
        WaitForDispatches(1);
    }
    int Stop() {
        sim.Queue(simmsg::Quit());
        runner_.join();
        return exitCode_;
    }

    void SendEvent(std::uint32_t eventId, std::uint32_t data = 0) {
        sim.Queue(simmsg::Event(0, eventId, data));
    }
    void SendData(const std::vector<simmsg::Datum>& data) {
        sim.Queue(simmsg::ObjectData(2, data));
    }
    void ReportCode(std::uint32_t bco16) {
        SendData({simmsg::Datum::Float32(2, static_cast<float>(bco16))});
    }
    void Avionics(int on) { SendData({simmsg::Datum::Int32(0, on)}); }
    void PanelLight(int on) { SendData({simmsg::Datum::Int32(1, on)}); }
    // A running simulation with the panel light and avionics on, every board settled.
    void Fly() {
        SendEvent(3);
        SendData({simmsg::Datum::Int32(1, 1), simmsg::Datum::Int32(0, 1)});
        Settle();
    }
    // Returns once every board taken so far has had its first full switch report handled.
    void Settle() {
        Sync();
        ASSERT_TRUE(Eventually([&] {
            return LogCount("ProcessInput - Processing Button 00 (Up)") >=
                   LogStartingWith("Processing controller ");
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
    // A key tapped and its report handled.
    void Tap(VirtualBoard& board, int number) {
        board.Press(number);
        board.Release(number);
        const std::size_t up = LogCount(ButtonLine(number, false));
        ASSERT_TRUE(Eventually([&] { return LogCount(ButtonLine(number, false)) > up; }));
    }
    static std::string ButtonLine(int number, bool down) {
        char text[64];
        std::snprintf(text, sizeof text, "ProcessInput - Processing Button %.02d (%s)", number,
                      down ? "Down" : "Up");
        return text;
    }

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
    // The code digits (columns 1-4) and the lighting digits (columns 5-6).
    static std::string Code(const VirtualBoard& board) { return board.DisplayText(1, 4); }
    static std::string Lighting(const VirtualBoard& board) { return board.DisplayText(5, 2); }
    static ::testing::AssertionResult Shows(const VirtualBoard& board, const std::string& code) {
        if (Eventually([&] { return Code(board) == code; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << board.Serial() << " shows \"" << Code(board) << "\", not \"" << code << "\"";
    }
    static std::vector<bool> Legend(const VirtualBoard& board) {
        return {board.Led(1), board.Led(2), board.Led(3), board.Led(4)};
    }

    // Transmissions ("event ID DATA") and receiver texts ("text TEXT") in the order they
    // happened.
    std::vector<std::string> Journal() {
        std::lock_guard<std::mutex> lock(journalLock_);
        return journal_;
    }
    void ClearJournal() {
        std::lock_guard<std::mutex> lock(journalLock_);
        journal_.clear();
    }
    bool WaitForJournal(std::size_t count) {
        return Eventually([&] { return Journal().size() >= count; });
    }
    // XPNDR_SET values sent.
    std::vector<std::uint32_t> CodesSent() const {
        std::vector<std::uint32_t> codes;
        for (const SimCall& call : sim.CallsOf("SimConnect_TransmitClientEvent")) {
            if (call.dwords[1] == 6) {
                codes.push_back(call.dwords[2]);
            }
        }
        return codes;
    }
    // Simulator text lines of one colour (0x101 white, 0x102 red), without the closing NUL.
    std::vector<std::string> Lines(std::uint32_t type) const {
        std::vector<std::string> out;
        for (const SimCall& call : sim.CallsOf("SimConnect_Text")) {
            if (call.dwords[0] == type) {
                EXPECT_EQ(call.dwords[1], 5u);
                EXPECT_EQ(call.dwords[2], call.bytes.size());
                out.emplace_back(call.bytes.begin(), call.bytes.end() - 1);
            }
        }
        return out;
    }

    std::size_t LogCount(const std::string& message) const {
        std::vector<std::string> messages = Messages(kModule);
        return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
    }
    std::size_t LogStartingWith(const std::string& prefix) const {
        std::size_t count = 0;
        for (const std::string& message : Messages(kModule)) {
            count += message.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    VirtualHid hid;
    VirtualDeviceChanges deviceChanges{hid};
    RecordingWindows windows;
    WindowId receiver = 0;
    Platform xpndrPlatform{&sim,   &shell, &registry,      &profile, &namedObjects,
                           &clock, &hid,   &deviceChanges, &windows};

  private:
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> lock(journalLock_);
        journal_.push_back(line);
    }

    std::thread runner_;
    std::atomic<int> exitCode_{-99};
    std::mutex dispatchLock_;
    std::condition_variable dispatched_;
    int dispatches_ = 0;
    std::mutex journalLock_;
    std::vector<std::string> journal_;
};

}  // namespace zrx
