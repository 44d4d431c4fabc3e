// ZRX-XPNDR run by the panel rig against the simulator stand-in, virtual transponder boards
// and a desktop with a TCP_CLIENT receiver window, with what the transponder tests look at:
// the code and lighting digits, the legend, and the receiver texts and transmissions in the
// order they happened.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/runtime/panel_rig.h"
#include "transponder/transponder_program.h"
#include "virtual/recording_windows.h"

namespace zrx {

// The desktop outlives the program's thread, which the panel rig ends.
struct RecordingDesktop {
    RecordingWindows windows;
};

class XpndrRig : private RecordingDesktop, public PanelRig {
  protected:
    static constexpr const char* kModule = "ZRX-XPNDR";

    XpndrRig() : PanelRig(kModule, TransponderMain, 5) {
        receiver = windows.AddWindow("TCP_CLIENT", "");
        panelPlatform.windowMessages = &windows;
        // Both run on the module's main thread: a text is filed with the number of
        // transmissions made before it.
        windows.SetSendHook([this](const RecordingWindows::Received& received) {
            const std::size_t before = sim.CallsOf("SimConnect_TransmitClientEvent").size();
            std::lock_guard<std::mutex> lock(textsLock_);
            texts_.emplace_back(before, received.text);
        });
    }

    // Another desktop than the recording one, before Start.
    void UseWindows(WindowMessaging* other) { panelPlatform.windowMessages = other; }

    std::shared_ptr<VirtualBoard> AddBoard(
        const std::string& serial,
        const EepromIdentity& identity = eeprom_presets::TransponderPanel()) {
        return PanelRig::AddBoard(serial, identity);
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
        SettleBoards();
    }
    // Returns once every board taken so far has had its first full switch report handled.
    void SettleBoards() {
        Sync();
        ASSERT_TRUE(Eventually([&] {
            return LogCount(ButtonLine(0, false)) >= LogStartingWith("Processing controller ");
        }));
        Sync();
    }
    // A key tapped and its report handled.
    void TapAndWait(VirtualBoard& board, int number) {
        const std::size_t up = LogCount(ButtonLine(number, false));
        Tap(board, number);
        ASSERT_TRUE(Eventually([&] { return LogCount(ButtonLine(number, false)) > up; }));
    }
    static std::string ButtonLine(int number, bool down) {
        char text[64];
        std::snprintf(text, sizeof text, "ProcessInput - Processing Button %.02d (%s)", number,
                      down ? "Down" : "Up");
        return text;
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
    // happened, from transmission `from` on.
    std::vector<std::string> Journal(std::size_t from = 0) {
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> sent = Transmitted();
        std::vector<std::pair<std::size_t, std::string>> texts;
        {
            std::lock_guard<std::mutex> lock(textsLock_);
            texts = texts_;
        }
        std::vector<std::string> journal;
        std::size_t text = 0;
        for (std::size_t event = 0; event <= sent.size(); ++event) {
            for (; text < texts.size() && texts[text].first == event; ++text) {
                if (event >= from) {
                    journal.push_back("text " + texts[text].second);
                }
            }
            if (event < sent.size() && event >= from) {
                journal.push_back("event " + std::to_string(sent[event].first) + " " +
                                  std::to_string(sent[event].second));
            }
        }
        return journal;
    }
    // XPNDR_SET values sent.
    std::vector<std::uint32_t> CodesSent() const {
        std::vector<std::uint32_t> codes;
        for (const auto& [event, data] : Transmitted()) {
            if (event == 6) {
                codes.push_back(data);
            }
        }
        return codes;
    }
    std::size_t LogStartingWith(const std::string& prefix) const {
        std::size_t count = 0;
        for (const std::string& message : Messages(kModule)) {
            count += message.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    using RecordingDesktop::windows;
    WindowId receiver = 0;

  private:
    std::mutex textsLock_;
    std::vector<std::pair<std::size_t, std::string>> texts_;
};

}  // namespace zrx
