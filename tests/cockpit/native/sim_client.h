// One SimConnect client of the stand-in simulator through the real POSIX adapter, with the
// messages its dispatch received.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_simconnect.h"
#include "runtime/sim_messages.h"

namespace zrx {
namespace testing_support {

using Message = std::vector<std::uint8_t>;

struct SimClient {
    // Constructing connects nothing; handle stays null until Open succeeds.
    explicit SimClient(const std::string& address) : sim(address) {}
    // The destructor closes only a handle still held; Close() nulls it, so a client closed by hand
    // is not closed twice.
    ~SimClient() {
        if (handle) {
            sim.Close(handle);
        }
    }

    // Only the name is passed; the remaining arguments are null or zero. A failed Open leaves
    // handle null.
    SimResult Open(const char* name) { return sim.Open(&handle, name, nullptr, 0, nullptr, 0); }
    SimResult Close() {
        SimResult result = sim.Close(handle);
        handle = nullptr;
        return result;
    }

    // Collect is the dispatch callback: self is the SimClient given to CallDispatch, and each
    // message's bytes are copied into received.
    static void Collect(const void* message, std::uint32_t size, void* self) {
        const auto* bytes = static_cast<const std::uint8_t*>(message);
        static_cast<SimClient*>(self)->received.emplace_back(bytes, bytes + size);
    }
    SimResult Dispatch() { return sim.CallDispatch(handle, &SimClient::Collect, this); }

    // Dispatches until a received message matches; that message, taken out of `received`.
    std::optional<Message> Await(const std::function<bool(const Message&)>& match,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // Messages already in received are searched before any dispatch, so one collected by an
        // earlier call is found at once. The first match wins and is removed; non-matching
        // messages stay for later awaits. The deadline is checked before each dispatch, and each
        // round sleeps 2 ms.
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (auto it = received.begin(); it != received.end(); ++it) {
                if (match(*it)) {
                    Message found = *it;
                    received.erase(it);
                    return found;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            Dispatch();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // AwaitKind matches any message whose decoded header id equals kind; messages that fail to
    // decode are skipped.
    std::optional<Message> AwaitKind(std::uint32_t kind) {
        return Await([kind](const Message& m) {
            auto header = DecodeSimHeader(m.data(), static_cast<std::uint32_t>(m.size()));
            return header && header->id == kind;
        });
    }
    // Without data, any event with eventId matches; with data, its value must match too. Await
    // hands back raw bytes, so the match is decoded once more.
    std::optional<SimEvent> AwaitEvent(std::uint32_t eventId,
                                       std::optional<std::uint32_t> data = std::nullopt) {
        auto found = Await([&](const Message& m) {
            auto event = DecodeSimEvent(m.data(), static_cast<std::uint32_t>(m.size()));
            return event && event->eventId == eventId && (!data || event->data == *data);
        });
        if (!found) {
            return std::nullopt;
        }
        return DecodeSimEvent(found->data(), static_cast<std::uint32_t>(found->size()));
    }
    // The next data message of `requestId`.
    std::optional<SimObjectData> AwaitData(std::uint32_t requestId) {
        auto found = Await([&](const Message& m) {
            auto data = DecodeSimObjectData(m.data(), static_cast<std::uint32_t>(m.size()));
            return data && data->requestId == requestId;
        });
        if (!found) {
            return std::nullopt;
        }
        return DecodeSimObjectData(found->data(), static_cast<std::uint32_t>(found->size()));
    }

    // Each SimClient owns its adapter, so two clients in one test hold separate connections.
    PosixSimConnect sim;
    SimHandle handle = nullptr;
    std::vector<Message> received;
};

}  // namespace testing_support
}  // namespace zrx
