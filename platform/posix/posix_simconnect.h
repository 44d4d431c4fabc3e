// The simulator connection on POSIX. No simulator is reachable here yet: every Open fails, so
// a module keeps retrying as it would on Windows with no simulator running.
#pragma once

#include "platform/simconnect.h"

namespace zrx {

class PosixSimConnect : public SimConnectPort {
  public:
    // What every call answers. 0x80004005 (E_FAIL).
    static constexpr SimResult kUnavailable = kSimFail;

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
};

}  // namespace zrx
