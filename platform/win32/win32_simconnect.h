// The simulator connection through the simulator's client library, SimConnect.dll, loaded at
// the first Open and kept loaded. A missing library or function makes Open fail like any
// other failed connection attempt, and the next Open tries to load it again. Its wake events
// are Windows auto-reset events, which the library sets when messages are ready.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/simconnect.h"

namespace zrx {

class Win32SimConnect : public SimConnectPort {
  public:
    Win32SimConnect();
    ~Win32SimConnect() override;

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

    struct Library;

  private:
    // The loaded library's functions, or null (and the failure code) when it cannot be loaded.
    const Library* Load(SimResult* failure);
    const Library* Loaded() const;

    std::mutex mutex_;
    std::atomic<Library*> library_{nullptr};
};

}  // namespace zrx
