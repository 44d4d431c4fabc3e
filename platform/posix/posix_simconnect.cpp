#include "platform/posix/posix_simconnect.h"

namespace zrx {

SimResult PosixSimConnect::Open(SimHandle* handle, const char*, void*, std::uint32_t, void*,
                                std::uint32_t) {
    if (handle) {
        *handle = nullptr;
    }
    return kUnavailable;
}

// No connection can exist, so every handle is one this adapter never gave out.
SimResult PosixSimConnect::Close(SimHandle) {
    return kUnavailable;
}
SimResult PosixSimConnect::CallDispatch(SimHandle, SimDispatchProc, void*) {
    return kUnavailable;
}
SimResult PosixSimConnect::MenuAddItem(SimHandle, const char*, std::uint32_t, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::MenuAddSubItem(SimHandle, std::uint32_t, const char*, std::uint32_t,
                                          std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::MenuDeleteItem(SimHandle, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::MenuDeleteSubItem(SimHandle, std::uint32_t, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::SubscribeToSystemEvent(SimHandle, std::uint32_t, const char*) {
    return kUnavailable;
}
SimResult PosixSimConnect::UnsubscribeFromSystemEvent(SimHandle, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::RequestSystemState(SimHandle, std::uint32_t, const char*) {
    return kUnavailable;
}
SimResult PosixSimConnect::AddToDataDefinition(SimHandle, std::uint32_t, const char*, const char*,
                                               std::uint32_t, float, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::RequestDataOnSimObject(SimHandle, std::uint32_t, std::uint32_t,
                                                  std::uint32_t, std::uint32_t, std::uint32_t,
                                                  std::uint32_t, std::uint32_t, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::MapClientEventToSimEvent(SimHandle, std::uint32_t, const char*) {
    return kUnavailable;
}
SimResult PosixSimConnect::TransmitClientEvent(SimHandle, std::uint32_t, std::uint32_t,
                                               std::uint32_t, std::uint32_t, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::AddClientEventToNotificationGroup(SimHandle, std::uint32_t,
                                                             std::uint32_t, bool) {
    return kUnavailable;
}
SimResult PosixSimConnect::SetNotificationGroupPriority(SimHandle, std::uint32_t, std::uint32_t) {
    return kUnavailable;
}
SimResult PosixSimConnect::Text(SimHandle, std::uint32_t, float, std::uint32_t, std::uint32_t,
                                const void*) {
    return kUnavailable;
}

}  // namespace zrx
