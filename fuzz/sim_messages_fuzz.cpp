// The simulator's messages as a dispatch routine receives them: any bytes, with a received
// count that may be shorter than the message claims. Every decoder must stay inside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/sim_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so a read past the received bytes is a heap overflow ASan sees.
    std::vector<std::uint8_t> message(data, data + size);
    const auto received = static_cast<std::uint32_t>(size);
    const void* bytes = message.empty() ? nullptr : message.data();
    if (!bytes) {
        return 0;
    }
    zrx::DecodeSimHeader(bytes, received);
    zrx::DecodeSimException(bytes, received);
    if (auto open = zrx::DecodeSimOpen(bytes, received)) {
        volatile std::size_t length = open->applicationName.size();
        (void)length;
    }
    zrx::DecodeSimQuit(bytes, received);
    zrx::DecodeSimEvent(bytes, received);
    if (auto objectData = zrx::DecodeSimObjectData(bytes, received)) {
        for (const auto& datum : objectData->data) {
            volatile float value = datum.AsFloat32();
            volatile std::int32_t number = datum.AsInt32();
            (void)value;
            (void)number;
        }
    }
    if (auto state = zrx::DecodeSimSystemState(bytes, received)) {
        volatile std::size_t length = state->text.size();
        (void)length;
    }
    return 0;
}
