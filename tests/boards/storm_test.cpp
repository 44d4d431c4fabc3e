// Boards plugged in and pulled out at random while their switches report and their displays
// are written, with the collection closed and opened again from the change callback as a
// module does it. Nothing may crash, hang or be left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <random>
#include <thread>

#include "board_rig.h"
#include "boards/vantrel_controllers.h"
#include "tests/platform/live_threads.h"
#include "virtual/virtual_device_changes.h"

namespace zrx {
namespace {

using testing_support::Eventually;

// The module's side: one lock over its state; switch reports handed over to the polling
// loop, so that library threads never wait for the module.
class Module {
  public:
    explicit Module(VirtualHid& hid) : hid_(hid) {}

    void Start() {
        // Each device change takes state_ and reloads every board, as a module would. The callback
        // returns 0.
        detector_.Start(
            [this](int, int) {
                std::lock_guard<std::mutex> lock(state_);
                ++changes_;
                LoadDevices();
                return 0;
            },
            0);
    }

    void Stop() {
        // The detector is stopped first, so no change callback can reload boards after they are
        // released.
        detector_.Stop();
        std::lock_guard<std::mutex> lock(state_);
        ReleaseBoards();
        boards_.Close();
    }

    // One turn of the polling loop: switch reports are shown on the panels.
    void Poll(int turn) {
        std::deque<Report> reports;
        {
            std::lock_guard<std::mutex> lock(reportsLock_);
            // Reports are swapped out under reportsLock_ only, so library threads that append
            // reports never wait for state_.
            reports.swap(reports_);
        }
        std::lock_guard<std::mutex> lock(state_);
        switchReports_ += static_cast<int>(reports.size());
        for (const Report& report : reports) {
            if (report.pressed) {
                pressed_.push_back(report.serial + ":" + std::to_string(report.number));
            }
        }
        char text[16];
        // This makes five digits with leading zeros; for example, turn 7 with 12 reports so far
        // gives "00019".
        std::snprintf(text, sizeof text, "%05d", (turn + switchReports_) % 100000);
        for (CVantrelController* panel : panels_) {
            panel->WriteDisplay(1, text, 5, 1, '0');
            // The LED cycles through 200..207 and is switched on while bit 8 of turn is set, that
            // is for turns 8..15 of every 16.
            panel->SetLed(200 + turn % 8, (turn & 8) != 0);
        }
    }

    void Reload() {
        std::lock_guard<std::mutex> lock(state_);
        LoadDevices();
    }
    std::size_t Panels() {
        std::lock_guard<std::mutex> lock(state_);
        return panels_.size();
    }
    int Changes() {
        std::lock_guard<std::mutex> lock(state_);
        return changes_;
    }
    int SwitchReports() {
        std::lock_guard<std::mutex> lock(state_);
        return switchReports_;
    }
    // "serial:switch" of every press reported, oldest first.
    std::vector<std::string> Pressed() {
        std::lock_guard<std::mutex> lock(state_);
        return pressed_;
    }
    void Write(const char* text) {
        std::lock_guard<std::mutex> lock(state_);
        for (CVantrelController* panel : panels_) {
            // Once the boards have settled, every panel write must succeed with 0.
            EXPECT_EQ(panel->WriteDisplay(1, text), 0);
        }
    }

    MemoryKernel kernel;

  private:
    void ReleaseBoards() {
        // Switches and the LED matrix are turned off and the lock is released before panels_ is
        // cleared. Close in the caller then finds nothing in use.
        for (CVantrelController* panel : panels_) {
            panel->DisableSwitches();
            panel->EnableLedMatrix(false);
            panel->Unlock();
        }
        panels_.clear();
    }

    void LoadDevices() {
        ReleaseBoards();
        // The collection is closed before it is opened again, so boards that were pulled out drop
        // out of it.
        boards_.Close();
        if (!boards_.Open()) {
            return;
        }
        for (unsigned i = 0; i < boards_.GetCount(); ++i) {
            CVantrelController* panel = boards_.GetController(static_cast<int>(i));
            std::string model;
            // The model result is not checked. A board pulled out during the reload just fails its
            // later calls and is not kept.
            panel->GetModel(model);
            panel->Lock();
            if (panel->EnableLedMatrix(true) &&
                panel->EnableSwitches(
                    true,
                    [this](const char* serial, int number, int state, int) {
                        std::lock_guard<std::mutex> lock(reportsLock_);
                        // A state of 1 counts as a press. The callback only queues the report and
                        // returns 1.
                        reports_.push_back({serial, number, state == 1});
                        return 1;
                    },
                    0, false)) {
                // A panel is kept only when both its LED matrix and its switches were enabled.
                panels_.push_back(panel);
            }
        }
    }

    VirtualHid& hid_;
    // These members are declared after the public kernel, so kernel is built before named_ uses
    // it.
    MemoryNamedObjects named_{kernel};
    ManualClock clock_;
    MemoryShell shell_;
    VirtualDeviceChanges changes{hid_};
    CVantrelControllers boards_{hid_, named_, clock_, shell_};
    // detector_ is declared after changes and boards_, so it is destroyed before them.
    CVantrelControllerChangeDetector detector_{changes};

    std::mutex state_;
    std::vector<CVantrelController*> panels_;
    int changes_ = 0;
    int switchReports_ = 0;

    struct Report {
        std::string serial;
        int number;
        bool pressed;
    };
    std::mutex reportsLock_;
    std::deque<Report> reports_;
    std::vector<std::string> pressed_;

  public:
    int RunningWatches() const { return changes.RunningWatches(); }
};

TEST(StormTest, PlugAndUnplugWhileSwitchesReportAndDisplaysAreWritten) {
    // LiveThreadCount may return 0, in which case the thread checks below are skipped.
    const int threadsBefore = LiveThreadCount();
    VirtualHid hid;
    std::vector<std::shared_ptr<VirtualBoard>> boards;
    const EepromIdentity identities[] = {eeprom_presets::RadioPanel(),
                                         eeprom_presets::MultiRadioPanel(),
                                         eeprom_presets::TransponderPanel()};
    for (int i = 0; i < 3; ++i) {
        // This gives serials 00001000, 00001001 and 00001002.
        const std::string serial = "0000100" + std::to_string(i);
        boards.push_back(hid.AddBoard({0x1FD1, 0x03E8, serial, true}));
        boards.back()->SetEeprom(1, MakeEeprom(identities[i]));
    }
    {
        Module module(hid);
        module.Start();
        module.Reload();
        ASSERT_EQ(module.Panels(), 3u);
        if (threadsBefore > 0) {
            // Per board: two input threads, the switch thread and its refresh watcher.
            EXPECT_GE(LiveThreadCount(), threadsBefore + 3 * 4);
        }

        std::atomic<bool> storming{true};
        std::thread storm([&] {
            // A fixed seed gives the same choices on every run, though their timing still varies.
            std::mt19937 random(12345);
            for (int step = 0; step < 300; ++step) {
                VirtualBoard& board = *boards[random() % boards.size()];
                // There is one chance in four to unplug, one in four to plug, and two in four to
                // set four random switches among 1..64.
                switch (random() % 4) {
                    case 0:
                        hid.Unplug(board);
                        break;
                    case 1:
                        hid.Plug(board);
                        break;
                    default:
                        for (int k = 0; k < 4; ++k) {
                            board.SetSwitch(1 + static_cast<int>(random() % 64), random() % 2);
                        }
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 4));
            }
            for (auto& board : boards) {
                // Every board ends plugged in, so the module can settle with all three.
                hid.Plug(*board);
            }
            storming = false;
        });
        for (int turn = 0; storming; ++turn) {
            module.Poll(turn);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        storm.join();
        EXPECT_GT(module.Changes(), 10);
        EXPECT_GT(module.SwitchReports(), 0);

        // Settled with every board in: the module has them all, and they work.
        boards[0]->Release(64);
        module.Reload();
        ASSERT_EQ(module.Panels(), 3u);
        module.Write("12345");
        for (auto& board : boards) {
            EXPECT_EQ(board->DisplayText(0, 5), "12345");
        }
        boards[0]->Press(64);
        // Reports arrive on library threads, so Poll is repeated until the press reaches pressed_.
        ASSERT_TRUE(Eventually([&] {
            module.Poll(0);
            std::vector<std::string> pressed = module.Pressed();
            return std::find(pressed.begin(), pressed.end(), "00001000:64") != pressed.end();
        }));

        module.Stop();
        EXPECT_EQ(module.RunningWatches(), 0);
        // Stop must leave no lock, marker, shared record or event in the kernel.
        EXPECT_EQ(module.kernel.ObjectCount(), 0u)
            << "every claim, marker, record and event released";
        for (auto& board : boards) {
            EXPECT_EQ(board->OpenConnections(), 0);
            EXPECT_FALSE(board->LedMatrixOn());
            EXPECT_EQ(board->KeyMatrixMode(), 0);
        }
        EXPECT_EQ(hid.LoadedCount(), 0);
    }
    if (threadsBefore > 0) {
        // Threads end after Stop, so the count is polled until it returns to the starting value.
        EXPECT_TRUE(Eventually([&] { return LiveThreadCount() == threadsBefore; }))
            << LiveThreadCount() << " threads, " << threadsBefore << " before";
    }
}

}  // namespace
}  // namespace zrx
