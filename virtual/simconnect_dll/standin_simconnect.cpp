// A stand-in SimConnect.dll. It records every call as one line of text, answers S_OK (or a
// result set per function), and delivers queued messages to the dispatch routine. Besides the
// client functions it exports StandIn_* functions through which a test or the demo queues
// messages, sets results and reads the calls.
//
// A call line is the function name and its arguments after the handle, in order:
//   SimConnect_AddToDataDefinition(0, "COM ACTIVE FREQUENCY:1", "Khz", 3, f0x00000000, 2)
// DWORDs in decimal, texts quoted (\" \\ and \xHH escapes), floats as f + their bits, pointers
// as p + their value, Text's bytes as b + hex. A call on a handle that is not the open
// connection ends in " bad handle" and answers E_HANDLE.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using DispatchProc = void(__stdcall*)(const void* message, DWORD size, void* context);

namespace {

struct State {
    std::mutex mutex;
    bool open = false;
    int token = 0;  // the open connection's handle points here
    std::vector<std::string> calls;
    std::deque<std::vector<unsigned char>> queue;
    std::map<std::string, HRESULT> results;
};

State& TheState() {
    static State state;
    return state;
}

class Line {
  public:
    explicit Line(const char* function) : text_(function) { text_ += '('; }

    Line& Dword(DWORD value) { return Add(std::to_string(value)); }
    Line& Float(float value) {
        DWORD bits;
        std::memcpy(&bits, &value, sizeof(bits));
        char out[16];
        std::snprintf(out, sizeof(out), "f0x%08lX", static_cast<unsigned long>(bits));
        return Add(out);
    }
    Line& Pointer(const void* value) {
        char out[32];
        std::snprintf(out, sizeof(out), "p%p", value);
        return Add(out);
    }
    Line& Text(const char* text) {
        if (text == nullptr) {
            return Add("null");
        }
        std::string out = "\"";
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
    HRESULT RecordOpen() { return Record(nullptr, false); }

  private:
    HRESULT Record(HANDLE handle, bool needsHandle) {
        State& state = TheState();
        std::lock_guard<std::mutex> lock(state.mutex);
        text_ += ')';
        const bool handleOk = !needsHandle || (state.open && handle == &state.token);
        if (!handleOk) {
            text_ += " bad handle";
        }
        std::string function = text_.substr(0, text_.find('('));
        state.calls.push_back(text_);
        if (!handleOk) {
            return E_HANDLE;
        }
        auto forced = state.results.find(function);
        return forced == state.results.end() ? S_OK : forced->second;
    }

    Line& Add(const std::string& part) {
        if (text_.back() != '(') {
            text_ += ", ";
        }
        text_ += part;
        return *this;
    }
    std::string text_;
};

}  // namespace

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

STANDIN_EXPORT HRESULT __stdcall SimConnect_Open(HANDLE* handle, LPCSTR name, HWND window,
                                                 DWORD userMessage, HANDLE event,
                                                 DWORD configIndex) {
    Line line("SimConnect_Open");
    line.Text(name).Pointer(window).Dword(userMessage).Pointer(event).Dword(configIndex);
    HRESULT result = line.RecordOpen();
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.open = result >= 0;
    if (handle) {
        *handle = state.open ? &state.token : nullptr;
    }
    return result;
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_Close(HANDLE handle) {
    HRESULT result = Line("SimConnect_Close").Record(handle);
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (handle == &state.token) {
        state.open = false;
    }
    return result;
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_CallDispatch(HANDLE handle, DispatchProc dispatch,
                                                         void* context) {
    HRESULT result = Line("SimConnect_CallDispatch").Pointer(context).Record(handle);
    if (result < 0 || dispatch == nullptr) {
        return result < 0 ? result : E_POINTER;
    }
    std::deque<std::vector<unsigned char>> delivering;
    {
        State& state = TheState();
        std::lock_guard<std::mutex> lock(state.mutex);
        delivering.swap(state.queue);
    }
    for (const std::vector<unsigned char>& message : delivering) {
        dispatch(message.data(), static_cast<DWORD>(message.size()), context);
    }
    return result;
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuAddItem(HANDLE handle, LPCSTR text,
                                                        DWORD menuEventId, DWORD data) {
    return Line("SimConnect_MenuAddItem").Text(text).Dword(menuEventId).Dword(data).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuAddSubItem(HANDLE handle, DWORD menuEventId,
                                                           LPCSTR text, DWORD subMenuEventId,
                                                           DWORD data) {
    return Line("SimConnect_MenuAddSubItem")
        .Dword(menuEventId)
        .Text(text)
        .Dword(subMenuEventId)
        .Dword(data)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuDeleteItem(HANDLE handle, DWORD menuEventId) {
    return Line("SimConnect_MenuDeleteItem").Dword(menuEventId).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_MenuDeleteSubItem(HANDLE handle, DWORD menuEventId,
                                                              DWORD subMenuEventId) {
    return Line("SimConnect_MenuDeleteSubItem")
        .Dword(menuEventId)
        .Dword(subMenuEventId)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_SubscribeToSystemEvent(HANDLE handle, DWORD eventId,
                                                                   LPCSTR name) {
    return Line("SimConnect_SubscribeToSystemEvent").Dword(eventId).Text(name).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_UnsubscribeFromSystemEvent(HANDLE handle,
                                                                       DWORD eventId) {
    return Line("SimConnect_UnsubscribeFromSystemEvent").Dword(eventId).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_RequestSystemState(HANDLE handle, DWORD requestId,
                                                               LPCSTR state) {
    return Line("SimConnect_RequestSystemState").Dword(requestId).Text(state).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_AddToDataDefinition(HANDLE handle, DWORD defineId,
                                                                LPCSTR datum, LPCSTR units,
                                                                DWORD type, float epsilon,
                                                                DWORD datumId) {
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
    return Line("SimConnect_MapClientEventToSimEvent").Dword(eventId).Text(name).Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_TransmitClientEvent(HANDLE handle, DWORD objectId,
                                                                DWORD eventId, DWORD data,
                                                                DWORD groupId, DWORD flags) {
    return Line("SimConnect_TransmitClientEvent")
        .Dword(objectId)
        .Dword(eventId)
        .Dword(data)
        .Dword(groupId)
        .Dword(flags)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_AddClientEventToNotificationGroup(HANDLE handle,
                                                                              DWORD groupId,
                                                                              DWORD eventId,
                                                                              BOOL maskable) {
    return Line("SimConnect_AddClientEventToNotificationGroup")
        .Dword(groupId)
        .Dword(eventId)
        .Dword(static_cast<DWORD>(maskable))
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_SetNotificationGroupPriority(HANDLE handle,
                                                                         DWORD groupId,
                                                                         DWORD priority) {
    return Line("SimConnect_SetNotificationGroupPriority")
        .Dword(groupId)
        .Dword(priority)
        .Record(handle);
}

STANDIN_EXPORT HRESULT __stdcall SimConnect_Text(HANDLE handle, DWORD type, float seconds,
                                                 DWORD eventId, DWORD byteCount, void* text) {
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
    if (message == nullptr && size != 0) {
        return E_POINTER;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(message);
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.queue.emplace_back(bytes, bytes + size);
    return S_OK;
}

// Every later call of `function` ("SimConnect_Open", ...) answers `result`; S_OK restores.
STANDIN_EXPORT void __stdcall StandIn_SetResult(LPCSTR function, HRESULT result) {
    if (function == nullptr) {
        return;
    }
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (result == S_OK) {
        state.results.erase(function);
    } else {
        state.results[function] = result;
    }
}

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
        std::size_t length = call.size() < capacity ? call.size() : capacity - 1;
        std::memcpy(buffer, call.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<DWORD>(call.size());
}

// Forgets calls, queued messages and results, and closes the connection.
STANDIN_EXPORT void __stdcall StandIn_Reset() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.open = false;
    state.calls.clear();
    state.queue.clear();
    state.results.clear();
}
