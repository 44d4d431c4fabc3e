// Controller board figures on the virtual board: how long a key change takes to reach the
// switch callback, and how many LED-matrix row reports a frequency change costs against the
// rows that really changed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "boards/device_layer.h"
#include "boards/vantrel_controller.h"
#include "platform/native.h"
#include "virtual/memory_named_objects.h"
#include "virtual/memory_shell.h"
#include "virtual/virtual_hid.h"

namespace zrx {
namespace {

using Clock = std::chrono::steady_clock;

struct Rig {
    Rig() {
        board = hid.AddBoard();
        handle = layer.OpenAll();
        controller = std::make_unique<CVantrelController>(layer, handle, named, clock, shell);
    }
    ~Rig() {
        controller.reset();
        layer.CloseAll();
    }
    VirtualHid hid;
    MemoryKernel kernel;
    MemoryNamedObjects named{kernel};
    NativeClock clock;
    MemoryShell shell;
    DeviceLayer layer{hid};
    std::shared_ptr<VirtualBoard> board;
    DeviceHandle handle = DeviceHandle::None;
    std::unique_ptr<CVantrelController> controller;
};

double Percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    return samples[index];
}

// From Press/Release on the board to the callback on the switch thread: the virtual board's
// reports, the layer's input thread and ring, the switch thread's reads and its processing.
// Every change brings both reports of the mode (0x19 and 0x1A, the switch thread pausing 1 ms
// after each); the second argument puts 0x19 last (0) or first (1). Switch 10 sits in rows
// 0-3 (0x19), switch 40 in rows 4-7 (0x1A).
void BM_KeyChangeToCallback(benchmark::State& state) {
    const int number = static_cast<int>(state.range(0));
    Rig rig;
    rig.board->SetKeyReportOrder(state.range(1) == 0 ? VirtualBoard::KeyReportOrder::Report19Last
                                                     : VirtualBoard::KeyReportOrder::Report19First);
    std::mutex mutex;
    std::condition_variable seen;
    int calls = 0;
    Clock::time_point calledAt;
    auto callback = [&](const char*, int n, int, int) {
        if (n == number) {
            std::lock_guard<std::mutex> lock(mutex);
            calledAt = Clock::now();
            ++calls;
            seen.notify_all();
        }
        return 1;
    };
    if (!rig.controller->EnableSwitches(true, callback, 0, false)) {
        state.SkipWithError("switches could not be enabled");
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);  // the first full report
        seen.wait_for(lock, std::chrono::seconds(5), [&] { return calls >= 1; });
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pauseUs(0, 3000);
    std::vector<double> samples;
    bool pressed = false;
    for (auto _ : state) {
        // Changes arrive at any point of the switch thread's cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        int before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            before = calls;
        }
        pressed = !pressed;
        Clock::time_point start = Clock::now();
        rig.board->SetSwitch(number, pressed);
        std::unique_lock<std::mutex> lock(mutex);
        if (!seen.wait_for(lock, std::chrono::seconds(5), [&] { return calls > before; })) {
            state.SkipWithError("no callback");
            break;
        }
        double seconds = std::chrono::duration<double>(calledAt - start).count();
        samples.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
    rig.controller->DisableSwitches();
    if (!samples.empty()) {
        state.counters["median_us"] = Percentile(samples, 0.5);
        state.counters["p99_us"] = Percentile(samples, 0.99);
        state.counters["max_us"] = Percentile(samples, 1.0);
    }
}
BENCHMARK(BM_KeyChangeToCallback)
    ->Args({10, 0})
    ->Args({40, 0})
    ->Args({10, 1})
    ->Args({40, 1})
    ->Iterations(400)
    ->UseManualTime();

// Frequency texts as a radio panel shows them: COM standby stepping by 25 kHz, NAV by 50 kHz,
// with the other display left alone. Counts row reports sent against the rows whose bytes
// changed (the least any writer could send).
void BM_RowReportsPerFrequencyChange(benchmark::State& state) {
    Rig rig;
    if (!rig.controller->EnableLedMatrix(true)) {
        state.SkipWithError("LED matrix could not be enabled");
        return;
    }
    rig.controller->WriteDisplay(1, "118.000", 5, 0, ' ');
    std::vector<std::string> texts;
    char text[16];
    for (int khz = 118000; khz <= 136975; khz += 25) {
        std::snprintf(text, sizeof text, "%.3f", khz / 1000.0);
        texts.emplace_back(text);
    }
    for (int khz = 117950; khz >= 108000; khz -= 50) {
        std::snprintf(text, sizeof text, "%.3f", khz / 1000.0);
        texts.emplace_back(text);
    }
    long long sent = 0;
    long long needed = 0;
    long long changes = 0;
    int worst = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        auto before = rig.board->LedRows();
        int reportsBefore = rig.board->ReceivedCount(CVantrelController::kLedRowReport);
        if (rig.controller->WriteDisplay(6, texts[next].c_str(), 5, 0, ' ') != 0) {
            state.SkipWithError("write failed");
            break;
        }
        next = (next + 1) % texts.size();
        state.PauseTiming();
        auto after = rig.board->LedRows();
        int reports = rig.board->ReceivedCount(CVantrelController::kLedRowReport) - reportsBefore;
        int rows = 0;
        for (std::size_t r = 0; r < 8; ++r) {
            rows += before[r] != after[r] ? 1 : 0;
        }
        sent += reports;
        needed += rows;
        worst = std::max(worst, reports);
        ++changes;
        state.ResumeTiming();
    }
    if (changes > 0) {
        state.counters["rows_sent_per_change"] = static_cast<double>(sent) / changes;
        state.counters["rows_needed_per_change"] = static_cast<double>(needed) / changes;
        state.counters["excess_reports"] = static_cast<double>(sent - needed);
        state.counters["max_rows_one_change"] = worst;
    }
}
BENCHMARK(BM_RowReportsPerFrequencyChange)->Iterations(1160);

}  // namespace
}  // namespace zrx
