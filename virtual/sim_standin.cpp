/*
 * Plays the simulator for tests. Each SimConnect-style call becomes a SimCall, which Answer rules
 * on under the mutex; the call is then logged in calls_ and shown to an optional hook outside the
 * lock. Open hands back the address of token_ as the handle and keeps the event passed to it.
 * Queue and the open reply add messages to queue_ and signal that event, and CallDispatch drains
 * the queue into the dispatch procedure after releasing the lock. Every call other than Open
 * answers kBadHandle until a successful Open. Set-up methods script failures, the open reply, the
 * delivery pace and how waits behave.
 */
#include "virtual/sim_standin.h"

#include <cstdio>
#include <utility>

#include "platform/common/condition_wake_event.h"
#include "virtual/sim_message_builder.h"

namespace zrx {

namespace {

// Escapes quotes and backslashes with a backslash and writes control and non-ASCII bytes as \xNN,
// so a 0x0A byte shows as \x0A and each call renders on one printable line.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A null C string is logged as empty. Whether the pointer was null is judged separately, through
// the pointersOk argument.
std::string OrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

// Renders name(strings, dwords, ...): quoted strings first, then dwords in decimal. The float is
// added only for the two operations that carry one, and Text's bytes come last. A result other
// than kSimOk adds " -> 0x" and eight hex digits.
std::string SimCall::ToString() const {
    std::string out = operation + "(";
    const char* separator = "";
    // add puts ", " before every part but the first.
    auto add = [&](const std::string& part) {
        out += separator;
        out += part;
        separator = ", ";
    };
    for (const std::string& s : strings) {
        add(Quoted(s));
    }
    for (std::uint32_t d : dwords) {
        add(std::to_string(d));
    }
    if (operation == "SimConnect_AddToDataDefinition" || operation == "SimConnect_Text") {
        char number_text[32];
        // %g prints compactly: 0.5 as 0.5 and 2.0 as 2.
        std::snprintf(number_text, sizeof(number_text), "%g", static_cast<double>(number));
        add(number_text);
    }
    if (operation == "SimConnect_Text") {
        add(Quoted(std::string(bytes.begin(), bytes.end())));
    }
    out += ")";
    if (result != kSimOk) {
        char code[24];
        std::snprintf(code, sizeof(code), " -> 0x%08X", static_cast<unsigned>(result));
        out += code;
    }
    return out;
}

class SimStandIn::StandInWakeEvent : public ConditionWakeEvent {
  public:
    explicit StandInWakeEvent(SimStandIn& sim) : sim_(sim) {}
    // Each wait's requested timeout is logged before waiting. After HoldWaits, kHeldWaitLimit
    // replaces that timeout. A wait that returns unsignalled is counted in timedOutWaits_.
    bool Wait(std::chrono::milliseconds timeout) override {
        {
            std::lock_guard<std::mutex> lock(sim_.mutex_);
            sim_.waitTimeouts_.push_back(timeout);
        }
        bool signalled = ConditionWakeEvent::Wait(sim_.holdWaits_ ? kHeldWaitLimit : timeout);
        if (!signalled) {
            ++sim_.timedOutWaits_;
        }
        return signalled;
    }
    // After WithoutEventHandles, callers get no native handle from any event.
    void* OpenHandle() override {
        return sim_.withoutHandles_ ? nullptr : ConditionWakeEvent::OpenHandle();
    }

  private:
    SimStandIn& sim_;
};

std::unique_ptr<WakeEvent> SimStandIn::CreateWakeEvent() {
    return std::make_unique<StandInWakeEvent>(*this);
}

void SimStandIn::HoldWaits() {
    holdWaits_ = true;
}

void SimStandIn::WithoutEventHandles() {
    withoutHandles_ = true;
}

std::size_t SimStandIn::TimedOutWaits() const {
    return timedOutWaits_;
}

std::vector<std::chrono::milliseconds> SimStandIn::WaitTimeouts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waitTimeouts_;
}

// Each successful Open queues this default reply unless SetOpenReply replaces it; an empty reply
// queues nothing.
SimStandIn::SimStandIn()
    : openReply_(simmsg::Open("Stand-in simulator", {10, 0, 61259, 0}, {10, 0, 61259, 0})) {}

// The next `times` Opens return code, and later Opens succeed. A result forced through SetResult
// for SimConnect_Open is returned first and does not use up the count.
void SimStandIn::FailOpen(int times, SimResult code) {
    std::lock_guard<std::mutex> lock(mutex_);
    openFailures_ = times;
    openFailureCode_ = code;
}

void SimStandIn::SetResult(const std::string& operation, SimResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting kSimOk removes the override rather than storing it, so Answer falls through to its
    // normal checks.
    if (result == kSimOk) {
        results_.erase(operation);
    } else {
        results_[operation] = result;
    }
}

void SimStandIn::SetOpenReply(std::vector<unsigned char> message) {
    std::lock_guard<std::mutex> lock(mutex_);
    openReply_ = std::move(message);
}

void SimStandIn::SetCallHook(std::function<void(const SimCall&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

void SimStandIn::Queue(std::vector<unsigned char> message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(message));
    // Only signals once Open has stored an event. A message queued before Open waits ahead of the
    // open reply for the first CallDispatch after opening.
    if (wake_) {
        wake_->Signal();
    }
}

void SimStandIn::DeliverOneAtATime() {
    std::lock_guard<std::mutex> lock(mutex_);
    oneAtATime_ = true;
}

std::size_t SimStandIn::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

std::vector<SimCall> SimStandIn::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<SimCall> SimStandIn::CallsOf(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SimCall> out;
    for (const SimCall& call : calls_) {
        if (call.operation == operation) {
            out.push_back(call);
        }
    }
    return out;
}

std::size_t SimStandIn::CountOf(const std::string& operation) const {
    // Copies the matching calls only to count them.
    return CallsOf(operation).size();
}

void SimStandIn::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

bool SimStandIn::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

// Runs with mutex_ held by the caller. Checks run in this order: the handle (every call but Open
// needs open_ and the token), then pointers, then a forced result, then scripted open failures,
// and otherwise kSimOk. A bad handle therefore hides a bad pointer. Example: after FailOpen(2, c),
// the first two Opens return c and the third succeeds.
SimResult SimStandIn::Answer(const SimCall& call, bool pointersOk) {
    const bool opening = call.operation == "SimConnect_Open";
    if (!opening && (!open_ || call.handle != &token_)) {
        return kBadHandle;
    }
    if (!pointersOk) {
        return kBadPointer;
    }
    auto forced = results_.find(call.operation);
    if (forced != results_.end()) {
        return forced->second;
    }
    if (opening && openFailures_ > 0) {
        --openFailures_;
        return openFailureCode_;
    }
    return kSimOk;
}

SimResult SimStandIn::Record(SimCall call, bool pointersOk) {
    std::function<void(const SimCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The result is fixed before the hook runs, so the hook sees what the caller will get.
        call.result = Answer(call, pointersOk);
        calls_.push_back(call);
        hook = hook_;
    }
    if (hook) {
        hook(call);
    }
    return call.result;
}

SimResult SimStandIn::Open(SimHandle* handle, const char* name, void* window,
                           std::uint32_t userMessage, void* event, std::uint32_t configIndex) {
    SimCall call;
    call.operation = "SimConnect_Open";
    // Two checks decide the pointer outcome: handle and name must both be non-null, while window
    // and event may be null.
    call.strings = {OrEmpty(name)};
    call.dwords = {userMessage, configIndex};
    call.pointers = {window, event};
    std::function<void(const SimCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call.result = Answer(call, handle != nullptr && name != nullptr);
        // Any non-negative result counts as success. Only then are the token handed out, the event
        // kept and the open reply queued. On failure *handle receives call.handle, which Open has
        // not set.
        if (call.result >= 0) {
            open_ = true;
            call.handle = &token_;
            // The event argument is taken as the WakeEvent itself, the one Queue and Open signal.
            wake_ = static_cast<WakeEvent*>(event);
            if (!openReply_.empty()) {
                queue_.push_back(openReply_);
                if (wake_) {
                    wake_->Signal();
                }
            }
        }
        if (handle) {
            *handle = call.handle;
        }
        calls_.push_back(call);
        hook = hook_;
    }
    if (hook) {
        hook(call);
    }
    return call.result;
}

SimResult SimStandIn::Close(SimHandle handle) {
    SimCall call;
    call.operation = "SimConnect_Close";
    call.handle = handle;
    std::function<void(const SimCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call.result = Answer(call, true);
        // A wrong handle leaves the session open. Dropping wake_ stops Queue from signalling an
        // event the caller may destroy.
        if (call.handle == &token_ && open_) {
            open_ = false;  // closed even when told to answer a failure
            wake_ = nullptr;
        }
        calls_.push_back(call);
        hook = hook_;
    }
    if (hook) {
        hook(call);
    }
    return call.result;
}

SimResult SimStandIn::CallDispatch(SimHandle handle, SimDispatchProc dispatch, void* context) {
    SimCall call;
    call.operation = "SimConnect_CallDispatch";
    call.handle = handle;
    call.pointers = {context};
    std::deque<std::vector<unsigned char>> delivering;
    std::function<void(const SimCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call.result = Answer(call, dispatch != nullptr);
        // In one-at-a-time mode each call delivers only the front message; otherwise the whole
        // queue is swapped out. A failing answer delivers nothing. Messages queued during dispatch
        // wait for the next call.
        if (call.result >= 0 && oneAtATime_ && !queue_.empty()) {
            delivering.push_back(std::move(queue_.front()));
            queue_.pop_front();
        } else if (call.result >= 0) {
            delivering.swap(queue_);
        }
        // The delivered count is fixed before dispatch, so the hook can check it.
        call.delivered = delivering.size();
        calls_.push_back(call);
        hook = hook_;
    }
    if (hook) {
        hook(call);
    }
    for (const std::vector<unsigned char>& message : delivering) {
        dispatch(message.data(), static_cast<std::uint32_t>(message.size()), context);
    }
    return call.result;
}

SimResult SimStandIn::MenuAddItem(SimHandle handle, const char* text, std::uint32_t menuEventId,
                                  std::uint32_t data) {
    SimCall call;
    call.operation = "SimConnect_MenuAddItem";
    call.handle = handle;
    call.strings = {OrEmpty(text)};
    call.dwords = {menuEventId, data};
    return Record(std::move(call), text != nullptr);
}

SimResult SimStandIn::MenuAddSubItem(SimHandle handle, std::uint32_t menuEventId, const char* text,
                                     std::uint32_t subMenuEventId, std::uint32_t data) {
    SimCall call;
    call.operation = "SimConnect_MenuAddSubItem";
    call.handle = handle;
    call.strings = {OrEmpty(text)};
    call.dwords = {menuEventId, subMenuEventId, data};
    return Record(std::move(call), text != nullptr);
}

SimResult SimStandIn::MenuDeleteItem(SimHandle handle, std::uint32_t menuEventId) {
    SimCall call;
    call.operation = "SimConnect_MenuDeleteItem";
    call.handle = handle;
    call.dwords = {menuEventId};
    return Record(std::move(call), true);
}

SimResult SimStandIn::MenuDeleteSubItem(SimHandle handle, std::uint32_t menuEventId,
                                        std::uint32_t subMenuEventId) {
    SimCall call;
    call.operation = "SimConnect_MenuDeleteSubItem";
    call.handle = handle;
    call.dwords = {menuEventId, subMenuEventId};
    return Record(std::move(call), true);
}

SimResult SimStandIn::SubscribeToSystemEvent(SimHandle handle, std::uint32_t eventId,
                                             const char* systemEventName) {
    SimCall call;
    call.operation = "SimConnect_SubscribeToSystemEvent";
    call.handle = handle;
    call.strings = {OrEmpty(systemEventName)};
    call.dwords = {eventId};
    return Record(std::move(call), systemEventName != nullptr);
}

SimResult SimStandIn::UnsubscribeFromSystemEvent(SimHandle handle, std::uint32_t eventId) {
    SimCall call;
    call.operation = "SimConnect_UnsubscribeFromSystemEvent";
    call.handle = handle;
    call.dwords = {eventId};
    return Record(std::move(call), true);
}

SimResult SimStandIn::RequestSystemState(SimHandle handle, std::uint32_t requestId,
                                         const char* stateName) {
    SimCall call;
    call.operation = "SimConnect_RequestSystemState";
    call.handle = handle;
    call.strings = {OrEmpty(stateName)};
    call.dwords = {requestId};
    return Record(std::move(call), stateName != nullptr);
}

SimResult SimStandIn::AddToDataDefinition(SimHandle handle, std::uint32_t defineId,
                                          const char* datumName, const char* unitsName,
                                          std::uint32_t datumType, float epsilon,
                                          std::uint32_t datumId) {
    SimCall call;
    call.operation = "SimConnect_AddToDataDefinition";
    call.handle = handle;
    call.strings = {OrEmpty(datumName), OrEmpty(unitsName)};
    call.dwords = {defineId, datumType, datumId};
    call.number = epsilon;
    // The units may be null for unitless variables; the variable may not.
    return Record(std::move(call), datumName != nullptr);
}

SimResult SimStandIn::RequestDataOnSimObject(SimHandle handle, std::uint32_t requestId,
                                             std::uint32_t defineId, std::uint32_t objectId,
                                             std::uint32_t period, std::uint32_t flags,
                                             std::uint32_t origin, std::uint32_t interval,
                                             std::uint32_t limit) {
    SimCall call;
    call.operation = "SimConnect_RequestDataOnSimObject";
    call.handle = handle;
    call.dwords = {requestId, defineId, objectId, period, flags, origin, interval, limit};
    return Record(std::move(call), true);
}

SimResult SimStandIn::MapClientEventToSimEvent(SimHandle handle, std::uint32_t eventId,
                                               const char* eventName) {
    SimCall call;
    call.operation = "SimConnect_MapClientEventToSimEvent";
    call.handle = handle;
    call.strings = {OrEmpty(eventName)};
    call.dwords = {eventId};
    // A null name maps a private client event: allowed.
    return Record(std::move(call), true);
}

SimResult SimStandIn::TransmitClientEvent(SimHandle handle, std::uint32_t objectId,
                                          std::uint32_t eventId, std::uint32_t data,
                                          std::uint32_t groupId, std::uint32_t flags) {
    SimCall call;
    call.operation = "SimConnect_TransmitClientEvent";
    call.handle = handle;
    call.dwords = {objectId, eventId, data, groupId, flags};
    return Record(std::move(call), true);
}

SimResult SimStandIn::AddClientEventToNotificationGroup(SimHandle handle, std::uint32_t groupId,
                                                        std::uint32_t eventId, bool maskable) {
    SimCall call;
    call.operation = "SimConnect_AddClientEventToNotificationGroup";
    call.handle = handle;
    // maskable is logged as a 1 or 0 among the dwords.
    call.dwords = {groupId, eventId, maskable ? 1u : 0u};
    return Record(std::move(call), true);
}

SimResult SimStandIn::SetNotificationGroupPriority(SimHandle handle, std::uint32_t groupId,
                                                   std::uint32_t priority) {
    SimCall call;
    call.operation = "SimConnect_SetNotificationGroupPriority";
    call.handle = handle;
    call.dwords = {groupId, priority};
    return Record(std::move(call), true);
}

SimResult SimStandIn::Text(SimHandle handle, std::uint32_t textType, float seconds,
                           std::uint32_t eventId, std::uint32_t byteCount, const void* text) {
    SimCall call;
    call.operation = "SimConnect_Text";
    call.handle = handle;
    call.dwords = {textType, eventId, byteCount};
    call.number = seconds;
    // A null text is accepted only with a byteCount of 0. The bytes are copied, so the log keeps
    // them after the caller's buffer is gone.
    const bool pointersOk = text != nullptr || byteCount == 0;
    if (text != nullptr) {
        const unsigned char* bytes = static_cast<const unsigned char*>(text);
        call.bytes.assign(bytes, bytes + byteCount);
    }
    return Record(std::move(call), pointersOk);
}

}  // namespace zrx
