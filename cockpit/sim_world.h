// The stand-in simulator's world: its variables, and every connected client's menus,
// subscriptions, data definitions and requests, event mappings and notification groups. It
// answers each SimConnect call as the simulator would and delivers the messages that follow,
// byte for byte in SimConnect's layout. No sockets and no clock of its own: the server hands
// it requests and the time, so it runs on one thread and is tested as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/common/sim_wire.h"
#include "platform/simconnect.h"

namespace zrx {
namespace cockpit {

using ClientId = std::uint32_t;

// Exception codes the stand-in raises.
constexpr std::uint32_t kExceptionError = 1;
constexpr std::uint32_t kExceptionUnrecognizedId = 3;
constexpr std::uint32_t kExceptionNameUnrecognized = 7;
constexpr std::uint32_t kExceptionEventIdDuplicate = 9;

// How often data requests of the visual-frame and sim-frame periods are served.
constexpr std::uint64_t kFrameMs = 20;

class SimWorld {
  public:
    struct Output {
        // One message for one client, in SimConnect's layout.
        std::function<void(ClientId, const std::vector<std::uint8_t>&)> deliver;
        // One line of the simulator's record.
        std::function<void(const std::string&)> log;
        // What a person watching the cockpit would notice, in plain words: connections,
        // events the clients send and what they change, texts and menus, answers. Optional.
        std::function<void(const std::string&)> story;
    };

    explicit SimWorld(Output output);
    ~SimWorld();

    // --- connections
    ClientId Connect();
    // Answers one call of `client`; the messages it causes are delivered before this returns.
    SimResult Handle(ClientId client, const SimWireRequest& request);
    void Disconnect(ClientId client);
    // The simulator's clock, in milliseconds: data requests fall due, texts and menus time
    // out, periodic system events are sent.
    void Tick(std::uint64_t nowMs);

    // --- the simulator's own side (scripts and the console); false with `error` set when
    // the command cannot be carried out.
    // `units` empty: the variable's own unit (kHz for frequencies, BCO16 for the squawk).
    bool SetVariable(const std::string& name, double value, const std::string& units,
                     std::string* error);
    bool GetVariable(const std::string& name, double* value) const;
    std::vector<std::pair<std::string, double>> Variables() const;
    bool SystemEvent(const std::string& name, std::uint32_t data, std::string* error);
    // A simulator event raised in the cockpit itself (as by the mouse on a panel).
    bool RaiseEvent(const std::string& name, std::uint32_t data, std::string* error);
    // Chooses an add-on menu item by its text, or one of its sub-items.
    bool ChooseMenuItem(const std::string& item, const std::string& subItem, std::string* error);
    // Answers the menu on screen with a 0-based item, or lets it time out (item < 0). With
    // no menu on screen the answer waits for the next menu shown.
    bool AnswerMenu(int item, std::string* error);
    void SendException(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index);
    // Sends quit to every open client.
    void QuitAll();

    // --- what waits look at
    // Every call received, in order, as "NAME: SimConnect_X(args)".
    const std::vector<std::string>& Calls() const { return calls_; }
    // The menu on screen: its client's name and its texts joined by " | "; empty when none.
    std::string MenuOnScreen() const;
    bool ClientOpen(const std::string& name) const;
    std::size_t OpenClients() const;
    bool Running() const { return running_; }

  private:
    struct Client;
    struct Menu;
    struct Request;

    SimResult Dispatch(Client& client, const SimWireRequest& request);
    void Deliver(Client& client, const std::vector<std::uint8_t>& message, const std::string& what);
    void Exception(Client& client, std::uint32_t code, std::uint32_t sendId, std::uint32_t index);
    void Event(Client& client, std::uint32_t group, std::uint32_t eventId, std::uint32_t data,
               const std::string& why);
    // Delivers a raised event to every client that mapped its name into a notification group.
    void Notify(const std::string& name, std::uint32_t data);
    bool ApplyEvent(const std::string& name, std::uint32_t data, std::string* change);
    void SendSystemEvent(const std::string& name, std::uint32_t data);
    void ShowText(Client& client, std::uint32_t type, float seconds, std::uint32_t eventId,
                  const std::string& bytes);
    void ShowNextMenu();
    void CloseMenu(std::uint32_t result);
    void ServeRequests(bool frame, bool second);
    void Serve(Client& client, std::uint32_t requestId, Request& request);
    Client* Find(ClientId id);
    const Client* Find(ClientId id) const;
    std::string Who(const Client& client) const;
    void Log(const std::string& line);
    void Story(const std::string& line);
    bool Store(const std::string& name, double value, const std::string& cause);

    Output output_;
    std::map<ClientId, std::unique_ptr<Client>> clients_;
    ClientId nextClient_ = 1;
    std::map<std::string, double> variables_;  // canonical name -> value in its own unit
    std::vector<std::string> calls_;
    bool running_ = false;
    bool paused_ = false;

    std::unique_ptr<Menu> menu_;                 // on screen
    std::vector<std::unique_ptr<Menu>> queued_;  // waiting for the screen
    bool answerArmed_ = false;
    int armedAnswer_ = 0;

    struct Printed {
        ClientId client;
        std::uint32_t eventId;
        std::uint64_t endsMs;
    };
    std::vector<Printed> printed_;

    std::uint64_t nowMs_ = 0;
    std::uint64_t nextFrameMs_ = 0;
    std::uint64_t nextSecondMs_ = 1000;
    std::uint64_t ticks_ = 0;
};

// Canonical variable name: upper case, runs of blanks made one, trimmed.
std::string CanonicalVariable(const std::string& name);

}  // namespace cockpit
}  // namespace zrx
