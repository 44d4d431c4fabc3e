// A Windows program on the real Windows adapter, with the stand-in SimConnect.dll beside it:
// it connects to the stand-in simulator named by ZRX_SIM_ADDRESS, asks for COM1's active
// frequency and ends with 0 once it has seen the open message, that frequency as data, and
// the simulator's quit. It dispatches only when the library sets the event Open took, so a
// library that never signals leaves it waiting until it gives up. Run by wine_cockpit.sh.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/native.h"
#include "runtime/sim_messages.h"

namespace {

struct Seen {
    bool open = false;
    bool data = false;
    bool quit = false;
};

void OnMessage(const void* message, std::uint32_t size, void* context) {
    Seen& seen = *static_cast<Seen*>(context);
    auto header = zrx::DecodeSimHeader(message, size);
    if (!header) {
        return;
    }
    if (header->id == zrx::sim::kRecvOpen && zrx::DecodeSimOpen(message, size)) {
        std::printf("open\n");
        seen.open = true;
    } else if (header->id == zrx::sim::kRecvSimObjectData) {
        auto data = zrx::DecodeSimObjectData(message, size);
        if (data && data->requestId == 2 && data->data.size() == 1 && data->data[0].id == 2) {
            std::printf("data %.3f\n", static_cast<double>(data->data[0].AsFloat32()));
            seen.data = data->data[0].AsFloat32() == 121500.0f;
        }
    } else if (header->id == zrx::sim::kRecvQuit) {
        std::printf("quit\n");
        seen.quit = true;
    }
    std::fflush(stdout);
}

}  // namespace

int main() {
    zrx::NativeSimConnect sim;
    std::unique_ptr<zrx::WakeEvent> wake = sim.CreateWakeEvent();
    if (!wake) {
        std::printf("no event\n");
        return 1;
    }
    zrx::SimHandle handle = nullptr;
    zrx::SimResult result = zrx::kSimFail;
    for (int attempt = 0; attempt < 50 && result < 0; ++attempt) {
        result = sim.Open(&handle, "WINE-CLIENT", nullptr, 0, wake->OpenHandle(), 0);
        if (result < 0) {
            ::Sleep(200);
        }
    }
    if (result < 0) {
        std::printf("no connection: 0x%08X\n", static_cast<unsigned>(result));
        return 1;
    }
    sim.AddToDataDefinition(handle, 0, "COM ACTIVE FREQUENCY:1", "Khz", 3, 0.0f, 2);
    sim.RequestDataOnSimObject(handle, 2, 0, 0, 2, 3, 0, 0, 0);
    Seen seen;
    while (!seen.quit) {
        if (!wake->Wait(std::chrono::seconds(20))) {
            std::printf("no signal for 20 s\n");
            break;
        }
        sim.CallDispatch(handle, OnMessage, &seen);
    }
    sim.Close(handle);
    return seen.open && seen.data && seen.quit ? 0 : 1;
}
