// A simulator for tests and the demo: records every SimConnect call with its arguments,
// answers with configurable results, and delivers queued messages (raw bytes in SimConnect's
// layout) to the dispatch routine, signalling the event Open took whenever a message is
// queued. Safe to use from several threads; the hook and the dispatch routine run without its
// lock held, so they may call back into it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/simconnect.h"

namespace zrx {

// One recorded call. `operation` is the SimConnect function name ("SimConnect_Open", ...).
// Arguments after the handle are kept by kind, each in call order:
//   strings - the text arguments (Open's name, menu texts, event and variable names, units);
//   dwords  - the DWORD arguments (maskable as 0 or 1);
//   number  - AddToDataDefinition's epsilon or Text's seconds;
//   bytes   - Text's `byteCount` bytes exactly;
//   pointers- Open's window and event, CallDispatch's context.
struct SimCall {
    std::string operation;
    SimHandle handle = nullptr;
    std::vector<std::string> strings;
    std::vector<std::uint32_t> dwords;
    float number = 0.0f;
    std::vector<unsigned char> bytes;
    std::vector<const void*> pointers;
    SimResult result = kSimOk;  // what the call answered
    std::size_t delivered = 0;  // CallDispatch: the messages it handed to the routine

    // "SimConnect_MenuAddItem(\"ZRX-RADIO\", 0, 0)" - for failure messages and the demo.
    std::string ToString() const;
};

class SimStandIn : public SimConnectPort {
  public:
    // Answered to calls on a handle that is not the open connection (never opened, or closed).
    static constexpr SimResult kBadHandle = static_cast<SimResult>(0x80070006u);  // E_HANDLE
    // Answered when a pointer argument the call needs is null.
    static constexpr SimResult kBadPointer = static_cast<SimResult>(0x80004003u);  // E_POINTER

    SimStandIn();

    // --- configuration ---
    // The next `times` Opens fail with `code`; later ones succeed.
    void FailOpen(int times, SimResult code = kSimFail);
    // Every call of `operation` answers `result` from now on (e.g. "SimConnect_Open" with a
    // negative code: the simulator never runs). kSimOk restores normal answers.
    void SetResult(const std::string& operation, SimResult result);
    // The message queued on every successful Open, as the simulator sends one; an empty
    // message queues nothing. Default: an open message from "Stand-in simulator".
    void SetOpenReply(std::vector<unsigned char> message);
    // Called after every recorded call (on the caller's thread).
    void SetCallHook(std::function<void(const SimCall&)> hook);

    // --- messages ---
    // Queued messages reach the dispatch routine in order at the next CallDispatch on the open
    // connection: all those queued when the call starts, or only the oldest after
    // DeliverOneAtATime (a library that hands over one message per call).
    void Queue(std::vector<unsigned char> message);
    void DeliverOneAtATime();
    std::size_t Pending() const;

    // --- wake-ups ---
    // From now on a wait on an event made here ends only on a signal, not at its time-out
    // (after kHeldWaitLimit it gives up, counted as timed out): a loop that then dispatches
    // a message was woken by it, not by the passing of time.
    void HoldWaits();
    static constexpr std::chrono::seconds kHeldWaitLimit{5};
    // From now on events made here have no handle to give Open, as when the system cannot
    // make one: the connection then never signals.
    void WithoutEventHandles();
    // Waits on events made here that ended without a signal.
    std::size_t TimedOutWaits() const;
    // The time-out of every wait on an event made here, in order.
    std::vector<std::chrono::milliseconds> WaitTimeouts() const;

    // --- what happened ---
    std::vector<SimCall> Calls() const;
    std::vector<SimCall> CallsOf(const std::string& operation) const;
    std::size_t CountOf(const std::string& operation) const;
    void ClearCalls();
    bool IsOpen() const;

    // --- SimConnectPort ---
    // Open takes the OpenHandle() of such an event (or null).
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
    class StandInWakeEvent;

    // Records `call`, decides its answer and runs the hook; `pointersOk` is false when a
    // pointer argument the call needs was null.
    SimResult Record(SimCall call, bool pointersOk);
    SimResult Answer(const SimCall& call, bool pointersOk);  // lock held

    mutable std::mutex mutex_;
    int token_ = 0;  // the open connection's handle points here
    bool open_ = false;
    int openFailures_ = 0;
    SimResult openFailureCode_ = kSimFail;
    std::map<std::string, SimResult> results_;
    std::vector<unsigned char> openReply_;
    std::function<void(const SimCall&)> hook_;
    std::deque<std::vector<unsigned char>> queue_;
    std::vector<SimCall> calls_;
    WakeEvent* wake_ = nullptr;  // the open connection's event
    bool oneAtATime_ = false;
    std::atomic<bool> holdWaits_{false};
    std::atomic<bool> withoutHandles_{false};
    std::atomic<std::size_t> timedOutWaits_{0};
    std::vector<std::chrono::milliseconds> waitTimeouts_;  // under mutex_
};

}  // namespace zrx
