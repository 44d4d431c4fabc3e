/*
 * Offers a SimConnect-style call surface on Linux by forwarding each call over a wire socket as an
 * operation with an ordered list of typed arguments. Open connects, builds a SimWireClient, sends
 * Open and registers the client under its own address as the handle. Every later call looks the
 * handle up in connections_ under the mutex and calls through Forward, outside the lock. Close
 * unregisters the handle before it sends Close and disconnects. CallDispatch drains the client's
 * queued messages into the caller's routine, and a non-null event passed to Open is treated as a
 * WakeEvent that is signalled when messages arrive.
 */
#include "platform/posix/posix_simconnect.h"

#include <cstdlib>

#include "platform/common/condition_wake_event.h"
#include "platform/posix/posix_socket.h"

namespace zrx {

namespace {
using A = SimArgument;
}  // namespace

// With this constructor the given address is used for every Open, and the environment is never
// read.
PosixSimConnect::PosixSimConnect(std::string address)
    : fixedAddress_(true), address_(std::move(address)) {}

PosixSimConnect::~PosixSimConnect() = default;

std::unique_ptr<WakeEvent> PosixSimConnect::CreateWakeEvent() {
    // Open casts its event argument to WakeEvent, so events passed to it are expected to come from
    // here.
    return std::make_unique<ConditionWakeEvent>();
}

// Returns a shared copy, so the client stays alive for the running call even if Close removes it
// meanwhile. The lock covers only the lookup.
std::shared_ptr<SimWireClient> PosixSimConnect::Find(SimHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = connections_.find(handle);
    return found == connections_.end() ? nullptr : found->second;
}

// An unknown handle returns kBadHandle without sending anything. The call itself runs without the
// mutex, so calls on different connections do not wait for each other.
SimResult PosixSimConnect::Forward(SimHandle handle, SimOperation operation,
                                   std::vector<SimArgument> arguments) {
    std::shared_ptr<SimWireClient> client = Find(handle);
    if (!client) {
        return kBadHandle;
    }
    return client->Call(operation, std::move(arguments));
}

SimResult PosixSimConnect::Open(SimHandle* handle, const char* name, void* window,
                                std::uint32_t userMessage, void* event, std::uint32_t configIndex) {
    // Everything after this check clears *handle first, so every failure leaves it null.
    if (handle == nullptr) {
        return kBadPointer;
    }
    *handle = nullptr;
    std::string address = address_;
    if (!fixedAddress_) {
        // The variable is read on each Open, so a changed address takes effect on the next
        // connection; when it is unset the address is empty.
        const char* value = std::getenv(kAddressVariable);
        address = value ? value : "";
    }
    WireAddress where;
    // An address that does not parse and a failed connect both report kUnavailable.
    if (!ParseWireAddress(address, &where)) {
        return kUnavailable;
    }
    std::unique_ptr<WireSocket> socket = ConnectWireSocket(where);
    if (!socket) {
        return kUnavailable;
    }
    SimWireClient::MessagesReady onMessages;
    // Without an event, no wake-up is signalled when messages arrive.
    if (event != nullptr) {
        WakeEvent* wake = static_cast<WakeEvent*>(event);
        // Only the raw pointer is captured, so the event must outlive the connection.
        onMessages = [wake] { wake->Signal(); };
    }
    auto client = std::make_shared<SimWireClient>(std::move(socket), std::move(onMessages));
    // The server receives Open's parameters in the order they are declared, with the event sent as
    // a pointer value.
    SimResult result =
        client->Call(SimOperation::Open, {A::Text(name), A::Pointer(window), A::Dword(userMessage),
                                          A::Pointer(event), A::Dword(configIndex)});
    if (result < 0) {
        // Nothing answered as a simulator would: no connection.
        return result == SimWireClient::kConnectionLost ? kUnavailable : result;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    *handle = client.get();
    connections_[*handle] = std::move(client);
    return result;
}

SimResult PosixSimConnect::Close(SimHandle handle) {
    std::shared_ptr<SimWireClient> client;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = connections_.find(handle);
        if (found == connections_.end()) {
            return kBadHandle;
        }
        // The entry is removed before Close is sent, so no other call can find the handle
        // meanwhile, and a second Close gets kBadHandle.
        client = std::move(found->second);
        connections_.erase(found);
    }
    SimResult result = client->Call(SimOperation::Close, {});
    client->Disconnect();
    // A server that hangs up while answering Close still counts as a successful close.
    return result == SimWireClient::kConnectionLost ? kSimOk : result;
}

SimResult PosixSimConnect::CallDispatch(SimHandle handle, SimDispatchProc dispatch, void* context) {
    std::shared_ptr<SimWireClient> client = Find(handle);
    if (!client) {
        return kBadHandle;
    }
    if (dispatch == nullptr) {
        return kBadPointer;
    }
    SimResult status = kSimOk;
    // TakeMessages sets the status. Messages are delivered in order on the calling thread, with
    // the mutex not held, so the routine may make further calls on the same handle.
    for (const std::vector<std::uint8_t>& message : client->TakeMessages(&status)) {
        try {
            // An exception from the routine is swallowed, so one failing message does not stop the
            // rest.
            dispatch(message.data(), static_cast<std::uint32_t>(message.size()), context);
        } catch (...) {
            // The routine's own fault; the next message is still delivered.
        }
    }
    return status;
}

SimResult PosixSimConnect::MenuAddItem(SimHandle handle, const char* text,
                                       std::uint32_t menuEventId, std::uint32_t data) {
    // Each wrapper from here on sends its parameters in the order they are declared, with no
    // checks of its own.
    return Forward(handle, SimOperation::MenuAddItem,
                   {A::Text(text), A::Dword(menuEventId), A::Dword(data)});
}

SimResult PosixSimConnect::MenuAddSubItem(SimHandle handle, std::uint32_t menuEventId,
                                          const char* text, std::uint32_t subMenuEventId,
                                          std::uint32_t data) {
    return Forward(
        handle, SimOperation::MenuAddSubItem,
        {A::Dword(menuEventId), A::Text(text), A::Dword(subMenuEventId), A::Dword(data)});
}

SimResult PosixSimConnect::MenuDeleteItem(SimHandle handle, std::uint32_t menuEventId) {
    return Forward(handle, SimOperation::MenuDeleteItem, {A::Dword(menuEventId)});
}

SimResult PosixSimConnect::MenuDeleteSubItem(SimHandle handle, std::uint32_t menuEventId,
                                             std::uint32_t subMenuEventId) {
    return Forward(handle, SimOperation::MenuDeleteSubItem,
                   {A::Dword(menuEventId), A::Dword(subMenuEventId)});
}

SimResult PosixSimConnect::SubscribeToSystemEvent(SimHandle handle, std::uint32_t eventId,
                                                  const char* systemEventName) {
    return Forward(handle, SimOperation::SubscribeToSystemEvent,
                   {A::Dword(eventId), A::Text(systemEventName)});
}

SimResult PosixSimConnect::UnsubscribeFromSystemEvent(SimHandle handle, std::uint32_t eventId) {
    return Forward(handle, SimOperation::UnsubscribeFromSystemEvent, {A::Dword(eventId)});
}

SimResult PosixSimConnect::RequestSystemState(SimHandle handle, std::uint32_t requestId,
                                              const char* stateName) {
    return Forward(handle, SimOperation::RequestSystemState,
                   {A::Dword(requestId), A::Text(stateName)});
}

SimResult PosixSimConnect::AddToDataDefinition(SimHandle handle, std::uint32_t defineId,
                                               const char* datumName, const char* unitsName,
                                               std::uint32_t datumType, float epsilon,
                                               std::uint32_t datumId) {
    return Forward(handle, SimOperation::AddToDataDefinition,
                   {A::Dword(defineId), A::Text(datumName), A::Text(unitsName), A::Dword(datumType),
                    A::Float(epsilon), A::Dword(datumId)});
}

SimResult PosixSimConnect::RequestDataOnSimObject(SimHandle handle, std::uint32_t requestId,
                                                  std::uint32_t defineId, std::uint32_t objectId,
                                                  std::uint32_t period, std::uint32_t flags,
                                                  std::uint32_t origin, std::uint32_t interval,
                                                  std::uint32_t limit) {
    return Forward(handle, SimOperation::RequestDataOnSimObject,
                   {A::Dword(requestId), A::Dword(defineId), A::Dword(objectId), A::Dword(period),
                    A::Dword(flags), A::Dword(origin), A::Dword(interval), A::Dword(limit)});
}

SimResult PosixSimConnect::MapClientEventToSimEvent(SimHandle handle, std::uint32_t eventId,
                                                    const char* eventName) {
    return Forward(handle, SimOperation::MapClientEventToSimEvent,
                   {A::Dword(eventId), A::Text(eventName)});
}

SimResult PosixSimConnect::TransmitClientEvent(SimHandle handle, std::uint32_t objectId,
                                               std::uint32_t eventId, std::uint32_t data,
                                               std::uint32_t groupId, std::uint32_t flags) {
    return Forward(handle, SimOperation::TransmitClientEvent,
                   {A::Dword(objectId), A::Dword(eventId), A::Dword(data), A::Dword(groupId),
                    A::Dword(flags)});
}

SimResult PosixSimConnect::AddClientEventToNotificationGroup(SimHandle handle,
                                                             std::uint32_t groupId,
                                                             std::uint32_t eventId, bool maskable) {
    return Forward(handle, SimOperation::AddClientEventToNotificationGroup,
                   {A::Dword(groupId), A::Dword(eventId), A::Dword(maskable ? 1 : 0)});
}

SimResult PosixSimConnect::SetNotificationGroupPriority(SimHandle handle, std::uint32_t groupId,
                                                        std::uint32_t priority) {
    return Forward(handle, SimOperation::SetNotificationGroupPriority,
                   {A::Dword(groupId), A::Dword(priority)});
}

SimResult PosixSimConnect::Text(SimHandle handle, std::uint32_t textType, float seconds,
                                std::uint32_t eventId, std::uint32_t byteCount, const void* text) {
    // A text the wire cannot carry in one frame; no simulator shows one that long.
    if (byteCount > kMaxWireFrame / 2) {
        return kInvalidArgument;
    }
    // byteCount bytes are read from text, so the caller must supply at least that many.
    return Forward(handle, SimOperation::Text,
                   {A::Dword(textType), A::Float(seconds), A::Dword(eventId), A::Dword(byteCount),
                    A::Bytes(text, byteCount)});
}

}  // namespace zrx
