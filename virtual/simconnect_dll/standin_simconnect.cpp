// A stand-in SimConnect.dll with two modes, chosen at each SimConnect_Open:
// - ZRX_SIM_ADDRESS set ("127.0.0.1:PORT"): the connection is a client of the stand-in
//   simulator (zrx-sim) over the loopback wire protocol, as the POSIX adapter is; the
//   simulator records the calls and sends the messages. Nothing listening: Open fails.
// - otherwise: it records every call as one line of text, answers S_OK (or a result set per
//   function), and delivers queued messages to the dispatch routine. Besides the client
//   functions it exports StandIn_* functions through which a test or the demo queues
//   messages, sets results and reads the calls.
// In both modes the event handle Open takes (an auto-reset event, or null) is set whenever
// messages are ready: in the first by the connection's reader thread as they arrive, in the
// second by StandIn_Queue.
//
// A call line is the function name and its arguments after the handle, in order:
//   SimConnect_AddToDataDefinition(0, "COM ACTIVE FREQUENCY:1", "Khz", 3, f0x00000000, 2)
// DWORDs in decimal, texts quoted (\" \\ and \xHH escapes), floats as f + their bits, pointers
// as p + their value, Text's bytes as b + hex. A call on a handle that is not the open
// connection ends in " bad handle" and answers E_HANDLE.
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/sim_wire.h"
#include "platform/common/sim_wire_client.h"

using DispatchProc = void(__stdcall*)(const void* message, DWORD size, void* context);

namespace {

// Shared state of the recording mode. Open sets `open` and `event`, Close and StandIn_Reset clear
// them, and every read or write of any field happens under `mutex`.
struct State {
    std::mutex mutex;
    bool open = false;
    // Only its address matters. A handle is good exactly when the connection is open and the
    // handle equals &token, so a handle kept from before a Close or Reset fails afterwards.
    int token = 0;           // the open connection's handle points here
    HANDLE event = nullptr;  // Open's event, set when a message is queued
    std::vector<std::string> calls;
    // Messages from StandIn_Queue, oldest first, waiting for the next CallDispatch on the
    // recording connection.
    std::deque<std::vector<unsigned char>> queue;
    // Function name to forced answer. A function with no entry answers S_OK.
    std::map<std::string, HRESULT> results;
};

// A function-local static, built on first use and shared by every export and control function.
State& TheState() {
    static State state;
    return state;
}

// Builds one call line from the function name and its arguments, in call order. Record closes the
// parenthesis, appends to State::calls and picks the answer.
class Line {
  public:
    // The trailing '(' is what Add checks, so the first argument gets no ", " before it.
    explicit Line(const char* function) : text_(function) { text_ += '('; }

    Line& Dword(DWORD value) { return Add(std::to_string(value)); }
    // The float's bits are copied with memcpy so the value is recorded exactly, including signs
    // and NaNs. For example, 0.0f becomes f0x00000000 and 1.0f becomes f0x3F800000.
    Line& Float(float value) {
        DWORD bits;
        std::memcpy(&bits, &value, sizeof(bits));
        // "f0x" plus eight hex digits and the NUL take 12 of the 16 bytes.
        char out[16];
        std::snprintf(out, sizeof(out), "f0x%08lX", static_cast<unsigned long>(bits));
        return Add(out);
    }
    Line& Pointer(const void* value) {
        char out[32];
        std::snprintf(out, sizeof(out), "p%p", value);
        return Add(out);
    }
    // A null pointer is written as the bare word null, so it stays distinct from an empty text,
    // which is written as two quotes.
    Line& Text(const char* text) {
        if (text == nullptr) {
            return Add("null");
        }
        std::string out = "\"";
        // Walks the bytes as unsigned char so that bytes of 0x80 and above compare as large values
        // instead of negative ones.
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
            if (*c == '"' || *c == '\\') {
                out += '\\';
                out += static_cast<char>(*c);
            } else if (*c < 0x20 || *c >= 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\x%02X", *c);
                out += escaped;
            } else {
                out += static_cast<char>(*c);
            }
        }
        return Add(out + "\"");
    }
    // Writes exactly `count` bytes without stopping at a NUL, each as two uppercase hex digits.
    // For example, {0x41, 0x00} becomes b4100, and a count of 0 gives a bare b.
    Line& Bytes(const void* data, DWORD count) {
        if (data == nullptr) {
            return Add("null");
        }
        std::string out = "b";
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (DWORD i = 0; i < count; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%02X", bytes[i]);
            out += hex;
        }
        return Add(out);
    }

    // Records the line and answers the call: E_HANDLE for a handle that is not the open
    // connection, else the result set for the function, else S_OK.
    HRESULT Record(HANDLE handle) { return Record(handle, true); }
    // Open has no handle to check yet, so the handle test is skipped. Open's answer still comes
    // from the results map, so a forced "SimConnect_Open" result makes it fail.
    HRESULT RecordOpen() { return Record(nullptr, false); }

  private:
    // The line is stored even for a bad handle. In that case it is marked, answers E_HANDLE and
    // ignores any forced result.
    HRESULT Record(HANDLE handle, bool needsHandle) {
        State& state = TheState();
        std::lock_guard<std::mutex> lock(state.mutex);
        text_ += ')';
        // With needsHandle false the check always passes. Otherwise the connection must be open
        // and the handle must be &token.
        const bool handleOk = !needsHandle || (state.open && handle == &state.token);
        if (!handleOk) {
            text_ += " bad handle";
        }
        // The key for the results map is the text before '('. The " bad handle" suffix comes after
        // it, so it never changes the key.
        std::string function = text_.substr(0, text_.find('('));
        state.calls.push_back(text_);
        if (!handleOk) {
            return E_HANDLE;
        }
        // For example, after StandIn_SetResult("SimConnect_MenuAddItem", E_FAIL), every later
        // MenuAddItem on the open handle is still recorded but answers E_FAIL.
        auto forced = state.results.find(function);
        return forced == state.results.end() ? S_OK : forced->second;
    }

    // Adds ", " only when something already follows '('. So Line("X").Dword(3).Dword(4) builds
    // "X(3, 4", and Record then adds the ')'.
    Line& Add(const std::string& part) {
        if (text_.back() != '(') {
            text_ += ", ";
        }
        text_ += part;
        return *this;
    }
    std::string text_;
};

// --- the simulator's client (ZRX_SIM_ADDRESS set) ---

// The socket waits through an event of its own (WSAEventSelect), so a Receive waiting on the
// reader thread ends when Shutdown sets the stop event; a plain select would not notice.
class WinsockWire : public zrx::WireSocket {
  public:
    // Takes ownership of the connected socket, its network event and the stop event. The
    // destructor releases all three and calls WSACleanup, matching the WSAStartup in
    // ConnectSimulator.
    WinsockWire(SOCKET socket, WSAEVENT readable, HANDLE stop)
        : socket_(socket), readable_(readable), stop_(stop) {}
    ~WinsockWire() override {
        ::closesocket(socket_);
        ::WSACloseEvent(readable_);
        ::CloseHandle(stop_);
        ::WSACleanup();
    }
    // Sends everything or reports failure. It sends in chunks of at most 65536 bytes because send
    // takes an int length while `size` is a size_t.
    bool SendAll(const std::uint8_t* data, std::size_t size) override {
        while (size > 0) {
            int chunk = size > 65536 ? 65536 : static_cast<int>(size);
            int sent = ::send(socket_, reinterpret_cast<const char*>(data), chunk, 0);
            // WSAEventSelect made the socket non-blocking, so a full send buffer shows up as
            // WSAEWOULDBLOCK rather than as a blocked call.
            if (sent == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
                // Non-blocking since WSAEventSelect: wait until the simulator takes more.
                fd_set writable;
                FD_ZERO(&writable);
                FD_SET(socket_, &writable);
                // The null time-out makes select block until the socket can be written. Winsock
                // ignores the first argument. The same chunk is then sent again.
                if (::select(0, nullptr, &writable, nullptr, nullptr) < 0) {
                    return false;
                }
                continue;
            }
            // A send of zero bytes, or any error other than WSAEWOULDBLOCK, ends the transfer as
            // failed.
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    // Answers the number of bytes read when positive, 0 when `timeoutMs` passes with nothing read,
    // and -1 on peer close, error or Shutdown. A negative `timeoutMs` waits forever.
    long Receive(std::uint8_t* data, std::size_t size, int timeoutMs) override {
        int chunk = size > 65536 ? 65536 : static_cast<int>(size);
        for (;;) {
            // First what has come, then the wait: bytes that arrived before it are not missed.
            int received = ::recv(socket_, reinterpret_cast<char*>(data), chunk, 0);
            if (received > 0) {
                return received;
            }
            if (received == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) {
                return -1;  // closed by the peer, or broken
            }
            // When both events are set, the wait reports the lower index. Because stop_ comes
            // first, a pending Shutdown wins over data that is still readable.
            HANDLE events[2] = {stop_, readable_};
            DWORD woke = ::WaitForMultipleObjects(
                2, events, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
            // Only the time-out answers 0. The caller can then wait again without treating the
            // connection as lost.
            if (woke == WAIT_TIMEOUT) {
                return 0;
            }
            // Covers the stop event and failures of the wait itself.
            if (woke != WAIT_OBJECT_0 + 1) {
                return -1;  // shut down
            }
            // Resets the event; recv re-arms it for bytes still to come.
            WSANETWORKEVENTS happened;
            ::WSAEnumNetworkEvents(socket_, readable_, &happened);
        }
    }
    // The stop event is manual-reset, so once set it ends the current Receive and every later one.
    // The socket shutdown also makes further sends fail and tells the simulator the connection is
    // ending.
    void Shutdown() override {
        ::SetEvent(stop_);
        ::shutdown(socket_, SD_BOTH);
    }

  private:
    SOCKET socket_;
    WSAEVENT readable_;
    HANDLE stop_;
};

// The simulator's address, or false when the recording mode applies.
bool SimulatorAddress(zrx::WireAddress* address, bool* set) {
    // GetEnvironmentVariableA answers 0 when the variable is unset. When the value does not fit
    // the buffer, it answers the size it would need, which is at least 128.
    char value[128];
    DWORD length = ::GetEnvironmentVariableA("ZRX_SIM_ADDRESS", value, sizeof value);
    *set = length > 0;
    // A variable that is set but too long or unparsable still reports `set`. Open then fails
    // instead of falling back to recording.
    return length > 0 && length < sizeof value && zrx::ParseWireAddress(value, address);
}

// Answers an owning wire on success, or null. Each failure path first undoes what had already
// succeeded: it closes the socket, closes the events and calls WSACleanup.
std::unique_ptr<zrx::WireSocket> ConnectSimulator(const zrx::WireAddress& address) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return nullptr;
    }
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        ::WSACleanup();
        return nullptr;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The port and address go through htons and htonl, so the WireAddress fields are used in host
    // byte order.
    peer.sin_port = ::htons(address.port);
    peer.sin_addr.s_addr = ::htonl(address.ipv4);
    // The socket is still blocking here, so connect waits for the simulator. With nothing
    // listening it fails, and Open answers E_FAIL.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        ::closesocket(socket);
        ::WSACleanup();
        return nullptr;
    }
    // Turns off Nagle's delay so small request frames leave at once. A failure here is ignored.
    BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    WSAEVENT readable = ::WSACreateEvent();
    // Manual-reset and initially clear, so that Shutdown's signal persists for every Receive.
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (readable == WSA_INVALID_EVENT || stop == nullptr ||
        ::WSAEventSelect(socket, readable, FD_READ | FD_CLOSE) != 0) {
        if (readable != WSA_INVALID_EVENT) {
            ::WSACloseEvent(readable);
        }
        if (stop != nullptr) {
            ::CloseHandle(stop);
        }
        ::closesocket(socket);
        ::WSACleanup();
        return nullptr;
    }
    return std::make_unique<WinsockWire>(socket, readable, stop);
}

// Maps each handle given out by a remote Open to its client. The shared_ptr lets a call in
// progress keep its client alive even after Close removes the entry.
struct Remote {
    std::mutex mutex;
    std::map<HANDLE, std::shared_ptr<zrx::SimWireClient>> connections;
};

// Never destroyed: a connection left open at exit would otherwise join its reader thread
// while the library is being unloaded.
Remote& TheRemote() {
    // Allocated once and never freed, as the comment above explains.
    static Remote* remote = new Remote;
    return *remote;
}

// Looks up `handle` under the lock and returns a copy of the shared_ptr. It returns null for
// recording-mode handles and for unknown handles.
std::shared_ptr<zrx::SimWireClient> RemoteConnection(HANDLE handle) {
    Remote& remote = TheRemote();
    std::lock_guard<std::mutex> lock(remote.mutex);
    auto found = remote.connections.find(handle);
    return found == remote.connections.end() ? nullptr : found->second;
}

// Hands the call to the simulator when `handle` is one of its connections.
bool Forward(HANDLE handle, zrx::SimOperation operation, std::vector<zrx::SimArgument> arguments,
             HRESULT* result) {
    std::shared_ptr<zrx::SimWireClient> client = RemoteConnection(handle);
    if (!client) {
        return false;
    }
    *result = client->Call(operation, std::move(arguments));
    return true;
}

using A = zrx::SimArgument;
using Op = zrx::SimOperation;

}  // namespace

// Exports each following function undecorated with C linkage, so it can be found under its
// SimConnect name.
#define STANDIN_EXPORT extern "C" __declspec(dllexport)

// The mode is chosen again at each Open from ZRX_SIM_ADDRESS, so one process can switch modes
// between connections.
STANDIN_EXPORT HRESULT __stdcall SimConnect_Open(HANDLE* handle, LPCSTR name, HWND window,
                                                 DWORD userMessage, HANDLE event,
                                                 DWORD configIndex) {
    zrx::WireAddress address;
    bool remote = false;
    bool valid = SimulatorAddress(&address, &remote);
    // Once the variable is set, even to a bad value, this Open never records. An unparsable
    // address ends in E_FAIL.
    if (remote) {
        if (handle == nullptr) {
            return E_POINTER;
        }
        *handle = nullptr;
        std::unique_ptr<zrx::WireSocket> socket = valid ? ConnectSimulator(address) : nullptr;
        if (!socket) {
            return E_FAIL;  // no simulator running
        }
        zrx::SimWireClient::MessagesReady onMessages;
        // Without an event the callback stays empty. Messages are still collected and reach the
        // routine at the next CallDispatch.
        if (event != nullptr) {
            onMessages = [event] { ::SetEvent(event); };
        }
        auto client =
            std::make_shared<zrx::SimWireClient>(std::move(socket), std::move(onMessages));
        // Open itself travels to the simulator, which records it and decides its answer.
        HRESULT result =
            client->Call(Op::Open, {A::Text(name), A::Pointer(window), A::Dword(userMessage),
                                    A::Pointer(event), A::Dword(configIndex)});
        if (result < 0) {
            // A lost connection reads as E_FAIL, while other failures pass through unchanged. The
            // client is destroyed on return because nothing else holds it.
            return result == zrx::SimWireClient::kConnectionLost ? E_FAIL : result;
        }
        Remote& connections = TheRemote();
        std::lock_guard<std::mutex> lock(connections.mutex);
        *handle = client.get();
        connections.connections[*handle] = std::move(client);
        return result;
    }
    // Recording mode. The line is recorded first, and its answer is either the forced result for
    // "SimConnect_Open" or S_OK.
    Line line("SimConnect_Open");
    line.Text(name).Pointer(window).Dword(userMessage).Pointer(event).Dword(configIndex);
    HRESULT result = line.RecordOpen();
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A failed Open also closes any connection opened earlier, so that connection's handle then
    // answers E_HANDLE.
    state.open = result >= 0;
    state.event = state.open ? event : nullptr;
    // A null handle pointer is tolerated. The connection still opens, but the caller gets no
    // handle to use it.
    if (handle) {
        *handle = state.open ? &state.token : nullptr;
    }
    return result;
}

// Removes the remote entry under the lock before talking to the simulator. A later call with this
// handle therefore falls through to recording mode, where it does not match &token and answers
// E_HANDLE.
STANDIN_EXPORT HRESULT __stdcall SimConnect_Close(HANDLE handle) {
    std::shared_ptr<zrx::SimWireClient> client;
    {
        Remote& remote = TheRemote();
        std::lock_guard<std::mutex> lock(remote.mutex);
        auto found = remote.connections.find(handle);
        if (found != remote.connections.end()) {
            client = std::move(found->second);
            remote.connections.erase(found);
        }
    }
    if (client) {
        // The simulator is told of the Close before the wire is disconnected. A connection that
        // was already lost counts as closed and answers S_OK.
        HRESULT result = client->Call(Op::Close, {});
        client->Disconnect();
        return result == zrx::SimWireClient::kConnectionLost ? S_OK : result;
    }
    // In recording mode a handle that is not the open connection is recorded with " bad handle"
    // and answers E_HANDLE.
    HRESULT result = Line("SimConnect_Close").Record(handle);
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Only the address is compared. Even a forced failure result still closes the connection.
    if (handle == &state.token) {
        state.open = false;
        state.event = nullptr;
    }
    return result;
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_CallDispatch(HANDLE handle, DispatchProc dispatch,
                                                         void* context) {
    // Remote mode: the messages the reader thread has collected are taken and handed over in
    // order. The status TakeMessages reports is answered after all of them have been delivered.
    if (std::shared_ptr<zrx::SimWireClient> client = RemoteConnection(handle)) {
        if (dispatch == nullptr) {
            return E_POINTER;
        }
        zrx::SimResult status = zrx::kSimOk;
        // No lock of this file is held while the routine runs, so it may call other SimConnect
        // functions.
        for (const std::vector<unsigned char>& message : client->TakeMessages(&status)) {
            dispatch(message.data(), static_cast<DWORD>(message.size()), context);
        }
        return status;
    }
    // Only the context is recorded, not the routine's address.
    HRESULT result = Line("SimConnect_CallDispatch").Pointer(context).Record(handle);
    // A bad handle, a forced failure or a null routine returns before the queue is touched, so the
    // messages stay queued for a later call.
    if (result < 0 || dispatch == nullptr) {
        return result < 0 ? result : E_POINTER;
    }
    std::deque<std::vector<unsigned char>> delivering;
    {
        State& state = TheState();
        std::lock_guard<std::mutex> lock(state.mutex);
        // Takes every queued message at once and empties the queue. Messages queued while the
        // routine runs, even by the routine itself, wait for the next CallDispatch.
        delivering.swap(state.queue);
    }
    // Delivered outside the lock, so the routine can call StandIn_Queue or other exports without
    // deadlocking.
    for (const std::vector<unsigned char>& message : delivering) {
        dispatch(message.data(), static_cast<DWORD>(message.size()), context);
    }
    // This may be a forced non-negative code rather than S_OK.
    return result;
}

// This and each client function below follow one pattern. A remote handle forwards its arguments
// in the order the call line uses, and any other handle is recorded and answered from the State.
STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuAddItem(HANDLE handle, LPCSTR text,
                                                        DWORD menuEventId, DWORD data) {
    HRESULT result;
    if (Forward(handle, Op::MenuAddItem, {A::Text(text), A::Dword(menuEventId), A::Dword(data)},
                &result)) {
        return result;
    }
    return Line("SimConnect_MenuAddItem").Text(text).Dword(menuEventId).Dword(data).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuAddSubItem(HANDLE handle, DWORD menuEventId,
                                                           LPCSTR text, DWORD subMenuEventId,
                                                           DWORD data) {
    HRESULT result;
    if (Forward(handle, Op::MenuAddSubItem,
                {A::Dword(menuEventId), A::Text(text), A::Dword(subMenuEventId), A::Dword(data)},
                &result)) {
        return result;
    }
    return Line("SimConnect_MenuAddSubItem")
        .Dword(menuEventId)
        .Text(text)
        .Dword(subMenuEventId)
        .Dword(data)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuDeleteItem(HANDLE handle, DWORD menuEventId) {
    HRESULT result;
    if (Forward(handle, Op::MenuDeleteItem, {A::Dword(menuEventId)}, &result)) {
        return result;
    }
    return Line("SimConnect_MenuDeleteItem").Dword(menuEventId).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuDeleteSubItem(HANDLE handle, DWORD menuEventId,
                                                              DWORD subMenuEventId) {
    HRESULT result;
    if (Forward(handle, Op::MenuDeleteSubItem, {A::Dword(menuEventId), A::Dword(subMenuEventId)},
                &result)) {
        return result;
    }
    return Line("SimConnect_MenuDeleteSubItem")
        .Dword(menuEventId)
        .Dword(subMenuEventId)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_SubscribeToSystemEvent(HANDLE handle, DWORD eventId,
                                                                   LPCSTR name) {
    HRESULT result;
    // The name travels as text. A null name is written as null in recording mode.
    if (Forward(handle, Op::SubscribeToSystemEvent, {A::Dword(eventId), A::Text(name)}, &result)) {
        return result;
    }
    return Line("SimConnect_SubscribeToSystemEvent").Dword(eventId).Text(name).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_UnsubscribeFromSystemEvent(HANDLE handle,
                                                                       DWORD eventId) {
    HRESULT result;
    if (Forward(handle, Op::UnsubscribeFromSystemEvent, {A::Dword(eventId)}, &result)) {
        return result;
    }
    return Line("SimConnect_UnsubscribeFromSystemEvent").Dword(eventId).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_RequestSystemState(HANDLE handle, DWORD requestId,
                                                               LPCSTR state) {
    HRESULT result;
    if (Forward(handle, Op::RequestSystemState, {A::Dword(requestId), A::Text(state)}, &result)) {
        return result;
    }
    return Line("SimConnect_RequestSystemState").Dword(requestId).Text(state).Record(handle);
}

// The epsilon is recorded as float bits. For example, 0.0f appears as f0x00000000, as in the
// sample line above.
STANDIN_EXPORT HRESULT __stdcall SimConnect_AddToDataDefinition(HANDLE handle, DWORD defineId,
                                                                LPCSTR datum, LPCSTR units,
                                                                DWORD type, float epsilon,
                                                                DWORD datumId) {
    HRESULT result;
    if (Forward(handle, Op::AddToDataDefinition,
                {A::Dword(defineId), A::Text(datum), A::Text(units), A::Dword(type),
                 A::Float(epsilon), A::Dword(datumId)},
                &result)) {
        return result;
    }
    return Line("SimConnect_AddToDataDefinition")
        .Dword(defineId)
        .Text(datum)
        .Text(units)
        .Dword(type)
        .Float(epsilon)
        .Dword(datumId)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_RequestDataOnSimObject(HANDLE handle, DWORD requestId,
                                                                   DWORD defineId, DWORD objectId,
                                                                   DWORD period, DWORD flags,
                                                                   DWORD origin, DWORD interval,
                                                                   DWORD limit) {
    HRESULT result;
    // Eight DWORDs in the function's own order, from requestId through limit.
    if (Forward(handle, Op::RequestDataOnSimObject,
                {A::Dword(requestId), A::Dword(defineId), A::Dword(objectId), A::Dword(period),
                 A::Dword(flags), A::Dword(origin), A::Dword(interval), A::Dword(limit)},
                &result)) {
        return result;
    }
    return Line("SimConnect_RequestDataOnSimObject")
        .Dword(requestId)
        .Dword(defineId)
        .Dword(objectId)
        .Dword(period)
        .Dword(flags)
        .Dword(origin)
        .Dword(interval)
        .Dword(limit)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MapClientEventToSimEvent(HANDLE handle, DWORD eventId,
                                                                     LPCSTR name) {
    HRESULT result;
    if (Forward(handle, Op::MapClientEventToSimEvent, {A::Dword(eventId), A::Text(name)},
                &result)) {
        return result;
    }
    return Line("SimConnect_MapClientEventToSimEvent").Dword(eventId).Text(name).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_TransmitClientEvent(HANDLE handle, DWORD objectId,
                                                                DWORD eventId, DWORD data,
                                                                DWORD groupId, DWORD flags) {
    HRESULT result;
    if (Forward(handle, Op::TransmitClientEvent,
                {A::Dword(objectId), A::Dword(eventId), A::Dword(data), A::Dword(groupId),
                 A::Dword(flags)},
                &result)) {
        return result;
    }
    return Line("SimConnect_TransmitClientEvent")
        .Dword(objectId)
        .Dword(eventId)
        .Dword(data)
        .Dword(groupId)
        .Dword(flags)
        .Record(handle);
}

// Remote mode sends `maskable` as 0 or 1, while the recorded line shows the BOOL exactly as
// passed.
STANDIN_EXPORT HRESULT __stdcall SimConnect_AddClientEventToNotificationGroup(HANDLE handle,
                                                                              DWORD groupId,
                                                                              DWORD eventId,
                                                                              BOOL maskable) {
    HRESULT result;
    if (Forward(handle, Op::AddClientEventToNotificationGroup,
                {A::Dword(groupId), A::Dword(eventId), A::Dword(maskable ? 1 : 0)}, &result)) {
        return result;
    }
    return Line("SimConnect_AddClientEventToNotificationGroup")
        .Dword(groupId)
        .Dword(eventId)
        .Dword(static_cast<DWORD>(maskable))
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_SetNotificationGroupPriority(HANDLE handle,
                                                                         DWORD groupId,
                                                                         DWORD priority) {
    HRESULT result;
    if (Forward(handle, Op::SetNotificationGroupPriority, {A::Dword(groupId), A::Dword(priority)},
                &result)) {
        return result;
    }
    return Line("SimConnect_SetNotificationGroupPriority")
        .Dword(groupId)
        .Dword(priority)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_Text(HANDLE handle, DWORD type, float seconds,
                                                 DWORD eventId, DWORD byteCount, void* text) {
    HRESULT result;
    // Only remote connections have this limit: more than half a wire frame is refused before
    // anything is sent. Recording mode accepts any size.
    if (RemoteConnection(handle) && byteCount > zrx::kMaxWireFrame / 2) {
        return E_INVALIDARG;  // more than one frame carries
    }
    // The byte count goes both as a DWORD and as the length of the bytes themselves.
    if (Forward(handle, Op::Text,
                {A::Dword(type), A::Float(seconds), A::Dword(eventId), A::Dword(byteCount),
                 A::Bytes(text, byteCount)},
                &result)) {
        return result;
    }
    return Line("SimConnect_Text")
        .Dword(type)
        .Float(seconds)
        .Dword(eventId)
        .Dword(byteCount)
        .Bytes(text, byteCount)
        .Record(handle);
}

// --- control ---

// Queues one message for the next CallDispatch.
STANDIN_EXPORT HRESULT __stdcall StandIn_Queue(const void* message, DWORD size) {
    // A null pointer with size 0 queues an empty message.
    if (message == nullptr && size != 0) {
        return E_POINTER;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(message);
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The bytes are copied, so the caller may free its buffer as soon as this returns.
    state.queue.emplace_back(bytes, bytes + size);
    // Signals only while a connection opened with an event is open. A message queued before Open
    // still waits in the queue, but nothing signals it.
    if (state.event != nullptr) {
        ::SetEvent(state.event);
    }
    return S_OK;
}

// Every later call of `function` ("SimConnect_Open", ...) answers `result`; S_OK restores.
STANDIN_EXPORT void __stdcall StandIn_SetResult(LPCSTR function, HRESULT result) {
    // A null name is ignored.
    if (function == nullptr) {
        return;
    }
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // S_OK removes the entry instead of storing it. Any other code, including a positive success
    // code such as S_FALSE, is stored and forced.
    if (result == S_OK) {
        state.results.erase(function);
    } else {
        state.results[function] = result;
    }
}

// Counts recorded lines, including those marked " bad handle", in recording mode only.
STANDIN_EXPORT DWORD __stdcall StandIn_CallCount() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<DWORD>(state.calls.size());
}

// Copies call `index` (NUL-terminated, cut to fit) and answers its full length; 0 when there
// is no such call.
STANDIN_EXPORT DWORD __stdcall StandIn_GetCall(DWORD index, char* buffer, DWORD capacity) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (index >= state.calls.size()) {
        return 0;
    }
    const std::string& call = state.calls[index];
    if (buffer != nullptr && capacity > 0) {
        // Copies at most capacity - 1 bytes and then a NUL. For example, a 10-character line with
        // capacity 8 gives 7 characters and answers 10. A return of at least `capacity` means the
        // text was cut.
        std::size_t length = call.size() < capacity ? call.size() : capacity - 1;
        std::memcpy(buffer, call.data(), length);
        buffer[length] = '\0';
    }
    // A recorded line always holds at least a name and "()", so an answer of 0 can only mean there
    // is no such call.
    return static_cast<DWORD>(call.size());
}

// Forgets calls, queued messages and results, and closes the connection.
STANDIN_EXPORT void __stdcall StandIn_Reset() {
    // Touches only the recording state, so remote connections stay open. The event handle is
    // forgotten but not closed, since Open's caller owns it.
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.open = false;
    state.event = nullptr;
    state.calls.clear();
    state.queue.clear();
    state.results.clear();
}
