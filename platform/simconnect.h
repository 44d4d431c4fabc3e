// The simulator connection: the SimConnect client operations the programs use, and the
// binary facts of the messages it delivers. Implemented by the SimConnect.dll adapter on
// Windows, the local adapter on POSIX, and the recording stand-in for tests.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/wake_event.h"

namespace zrx {

using SimHandle = void*;  // opaque connection handle; null when not connected

// A result code as SimConnect returns it: negative means failure.
using SimResult = std::int32_t;
constexpr SimResult kSimOk = 0;
constexpr SimResult kSimFail = static_cast<SimResult>(0x80004005u);  // E_FAIL
// The connection to the simulator is gone: its pipe broke (HRESULT_FROM_WIN32(
// ERROR_BROKEN_PIPE)). What CallDispatch answers once the simulator has died.
constexpr SimResult kSimConnectionLost = static_cast<SimResult>(0x8007006Du);

// Receives one message exactly as SimConnect laid it out (1-byte packing, 12-byte header).
// `size` is the number of bytes received; the routine must never read past it.
using SimDispatchProc = void (*)(const void* message, std::uint32_t size, void* context);

namespace sim {
// Message ids.
constexpr std::uint32_t kRecvException = 1;
constexpr std::uint32_t kRecvOpen = 2;
constexpr std::uint32_t kRecvQuit = 3;
constexpr std::uint32_t kRecvEvent = 4;
constexpr std::uint32_t kRecvSimObjectData = 8;
constexpr std::uint32_t kRecvSystemState = 15;

constexpr std::uint32_t kHeaderSize = 12;

// Data types, periods, flags and other values.
constexpr std::uint32_t kDataTypeInt32 = 1;
constexpr std::uint32_t kDataTypeFloat32 = 3;
constexpr std::uint32_t kPeriodVisualFrame = 2;
constexpr std::uint32_t kDataRequestFlagChanged = 1;
constexpr std::uint32_t kDataRequestFlagTagged = 2;
constexpr std::uint32_t kTextWhite = 0x101;
constexpr std::uint32_t kTextRed = 0x102;
constexpr std::uint32_t kTextMenu = 0x200;
constexpr std::uint32_t kMenuDisplayed = 0x10000;
constexpr std::uint32_t kMenuQueued = 0x10001;
constexpr std::uint32_t kMenuRemoved = 0x10002;
constexpr std::uint32_t kMenuReplaced = 0x10003;
constexpr std::uint32_t kMenuTimeout = 0x10004;
constexpr std::uint32_t kGroupPriorityHighest = 1;
constexpr std::uint32_t kEventFlagGroupIdIsPriority = 0x10;
constexpr std::uint32_t kObjectIdUser = 0;
constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
}  // namespace sim

class SimConnectPort {
  public:
    virtual ~SimConnectPort() = default;

    // An event this connection can signal when messages are ready: pass its OpenHandle() to
    // Open. Null when none can be made; the caller then polls.
    virtual std::unique_ptr<WakeEvent> CreateWakeEvent() = 0;

    virtual SimResult Open(SimHandle* handle, const char* name, void* window,
                           std::uint32_t userMessage, void* event, std::uint32_t configIndex) = 0;
    virtual SimResult Close(SimHandle handle) = 0;
    virtual SimResult CallDispatch(SimHandle handle, SimDispatchProc dispatch, void* context) = 0;

    virtual SimResult MenuAddItem(SimHandle handle, const char* text, std::uint32_t menuEventId,
                                  std::uint32_t data) = 0;
    virtual SimResult MenuAddSubItem(SimHandle handle, std::uint32_t menuEventId, const char* text,
                                     std::uint32_t subMenuEventId, std::uint32_t data) = 0;
    virtual SimResult MenuDeleteItem(SimHandle handle, std::uint32_t menuEventId) = 0;
    virtual SimResult MenuDeleteSubItem(SimHandle handle, std::uint32_t menuEventId,
                                        std::uint32_t subMenuEventId) = 0;

    virtual SimResult SubscribeToSystemEvent(SimHandle handle, std::uint32_t eventId,
                                             const char* systemEventName) = 0;
    virtual SimResult UnsubscribeFromSystemEvent(SimHandle handle, std::uint32_t eventId) = 0;
    virtual SimResult RequestSystemState(SimHandle handle, std::uint32_t requestId,
                                         const char* stateName) = 0;

    virtual SimResult AddToDataDefinition(SimHandle handle, std::uint32_t defineId,
                                          const char* datumName, const char* unitsName,
                                          std::uint32_t datumType, float epsilon,
                                          std::uint32_t datumId) = 0;
    virtual SimResult RequestDataOnSimObject(SimHandle handle, std::uint32_t requestId,
                                             std::uint32_t defineId, std::uint32_t objectId,
                                             std::uint32_t period, std::uint32_t flags,
                                             std::uint32_t origin, std::uint32_t interval,
                                             std::uint32_t limit) = 0;

    virtual SimResult MapClientEventToSimEvent(SimHandle handle, std::uint32_t eventId,
                                               const char* eventName) = 0;
    virtual SimResult TransmitClientEvent(SimHandle handle, std::uint32_t objectId,
                                          std::uint32_t eventId, std::uint32_t data,
                                          std::uint32_t groupId, std::uint32_t flags) = 0;
    virtual SimResult AddClientEventToNotificationGroup(SimHandle handle, std::uint32_t groupId,
                                                        std::uint32_t eventId, bool maskable) = 0;
    virtual SimResult SetNotificationGroupPriority(SimHandle handle, std::uint32_t groupId,
                                                   std::uint32_t priority) = 0;

    virtual SimResult Text(SimHandle handle, std::uint32_t textType, float seconds,
                           std::uint32_t eventId, std::uint32_t byteCount, const void* text) = 0;
};

}  // namespace zrx
