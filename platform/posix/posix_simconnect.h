// The simulator connection on POSIX: a client of the stand-in simulator (cockpit/zrx-sim)
// over the loopback wire protocol of platform/common/sim_wire.h. The simulator's address is
// read from ZRX_SIM_ADDRESS ("127.0.0.1:PORT") at every Open; without it, or with nothing
// listening there, Open fails as with no simulator running on Windows, and the module
// retries. Several connections may be open at once; calls are safe from any thread. The
// event Open takes is the OpenHandle() of an event from CreateWakeEvent (or null): it is
// signalled from the connection's reader thread when messages arrive.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/sim_wire.h"
#include "platform/common/sim_wire_client.h"
#include "platform/simconnect.h"

namespace zrx {

class PosixSimConnect : public SimConnectPort {
  public:
    static constexpr const char* kAddressVariable = "ZRX_SIM_ADDRESS";
    // Open with no simulator to reach. 0x80004005 (E_FAIL).
    static constexpr SimResult kUnavailable = kSimFail;
    // A call on a handle that is not an open connection. 0x80070006 (E_HANDLE).
    static constexpr SimResult kBadHandle = static_cast<SimResult>(0x80070006u);
    // A pointer argument the call needs is null. 0x80004003 (E_POINTER).
    static constexpr SimResult kBadPointer = static_cast<SimResult>(0x80004003u);
    // A text too long to send. 0x80070057 (E_INVALIDARG).
    static constexpr SimResult kInvalidArgument = static_cast<SimResult>(0x80070057u);

    PosixSimConnect() = default;
    // A fixed address instead of the environment's (tests).
    explicit PosixSimConnect(std::string address);
    ~PosixSimConnect() override;

    std::unique_ptr<WakeEvent> CreateWakeEvent() override;
    SimResult Open(SimHandle* handle, const char* name, void* window, std::uint32_t userMessage,
                   void* event, std::uint32_t configIndex) override;
    SimResult Close(SimHandle handle) override;
    SimResult CallDispatch(SimHandle handle, SimDispatchProc dispatch, void* context) override;
    SimResult MenuAddItem(SimHandle handle, const char* text, std::uint32_t menuEventId,
                          std::uint32_t data) override;
    SimResult MenuAddSubItem(SimHandle handle, std::uint32_t menuEventId, const char* text,
                             std::uint32_t subMenuEventId, std::uint32_t data) override;
    SimResult MenuDeleteItem(SimHandle handle, std::uint32_t menuEventId) override;
    SimResult MenuDeleteSubItem(SimHandle handle, std::uint32_t menuEventId,
                                std::uint32_t subMenuEventId) override;
    SimResult SubscribeToSystemEvent(SimHandle handle, std::uint32_t eventId,
                                     const char* systemEventName) override;
    SimResult UnsubscribeFromSystemEvent(SimHandle handle, std::uint32_t eventId) override;
    SimResult RequestSystemState(SimHandle handle, std::uint32_t requestId,
                                 const char* stateName) override;
    SimResult AddToDataDefinition(SimHandle handle, std::uint32_t defineId, const char* datumName,
                                  const char* unitsName, std::uint32_t datumType, float epsilon,
                                  std::uint32_t datumId) override;
    SimResult RequestDataOnSimObject(SimHandle handle, std::uint32_t requestId,
                                     std::uint32_t defineId, std::uint32_t objectId,
                                     std::uint32_t period, std::uint32_t flags,
                                     std::uint32_t origin, std::uint32_t interval,
                                     std::uint32_t limit) override;
    SimResult MapClientEventToSimEvent(SimHandle handle, std::uint32_t eventId,
                                       const char* eventName) override;
    SimResult TransmitClientEvent(SimHandle handle, std::uint32_t objectId, std::uint32_t eventId,
                                  std::uint32_t data, std::uint32_t groupId,
                                  std::uint32_t flags) override;
    SimResult AddClientEventToNotificationGroup(SimHandle handle, std::uint32_t groupId,
                                                std::uint32_t eventId, bool maskable) override;
    SimResult SetNotificationGroupPriority(SimHandle handle, std::uint32_t groupId,
                                           std::uint32_t priority) override;
    SimResult Text(SimHandle handle, std::uint32_t textType, float seconds, std::uint32_t eventId,
                   std::uint32_t byteCount, const void* text) override;

  private:
    std::shared_ptr<SimWireClient> Find(SimHandle handle);
    SimResult Forward(SimHandle handle, SimOperation operation, std::vector<SimArgument> arguments);

    const bool fixedAddress_ = false;
    const std::string address_;
    std::mutex mutex_;
    std::map<SimHandle, std::shared_ptr<SimWireClient>> connections_;
};

}  // namespace zrx
