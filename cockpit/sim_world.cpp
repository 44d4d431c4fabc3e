#include "cockpit/sim_world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cockpit/tuning.h"
#include "virtual/sim_message_builder.h"

namespace zrx {
namespace cockpit {

namespace {

// Returned for calls from ids that Connect never gave out, or from clients that have not opened
// yet.
constexpr SimResult kNotOpen = kSimFail;
constexpr SimResult kBadPointer = static_cast<SimResult>(0x80004003u);  // E_POINTER

// Kind decides which units UnitFactor accepts and how SetVariable and Serve coerce values; a
// variable missing from the table below counts as Number.
enum class Kind { Frequency, Bool, Bco16, Number };

struct KnownVariable {
    const char* name;
    Kind kind;
    double initial;
};

// The variables the simulator has from the start; a script may add others. Frequencies in
// kHz, the squawk in BCO16.
constexpr KnownVariable kKnownVariables[] = {
    {"AVIONICS MASTER SWITCH", Kind::Bool, 1},
    {"LIGHT PANEL", Kind::Bool, 1},
    {"COM ACTIVE FREQUENCY:1", Kind::Frequency, 121500},
    {"COM STANDBY FREQUENCY:1", Kind::Frequency, 118000},
    {"COM ACTIVE FREQUENCY:2", Kind::Frequency, 124850},
    {"COM STANDBY FREQUENCY:2", Kind::Frequency, 121900},
    {"NAV ACTIVE FREQUENCY:1", Kind::Frequency, 110500},
    {"NAV STANDBY FREQUENCY:1", Kind::Frequency, 113900},
    {"NAV ACTIVE FREQUENCY:2", Kind::Frequency, 114100},
    {"NAV STANDBY FREQUENCY:2", Kind::Frequency, 109200},
    {"ADF ACTIVE FREQUENCY:1", Kind::Frequency, 350},
    {"ADF STANDBY FREQUENCY:1", Kind::Frequency, 350},
    {"ADF ACTIVE FREQUENCY:2", Kind::Frequency, 890},
    {"ADF STANDBY FREQUENCY:2", Kind::Frequency, 890},
    {"ADF SOUND:1", Kind::Bool, 0},
    {"ADF SOUND:2", Kind::Bool, 0},
    {"TRANSPONDER AVAILABLE", Kind::Bool, 1},
    {"TRANSPONDER CODE:1", Kind::Bco16, 0x1200},
};

// System events a client may subscribe to.
constexpr const char* kSystemEvents[] = {"SimStart", "SimStop", "Sim",  "Pause",   "Paused",
                                         "Unpaused", "1sec",    "4sec", "Crashed", "CrashReset"};

// Simulator events (names without a '.') the simulator knows.
constexpr const char* kSimEvents[] = {
    "COM_RADIO_FRACT_INC",     "COM_RADIO_FRACT_DEC",      "COM_RADIO_WHOLE_INC",
    "COM_RADIO_WHOLE_DEC",     "COM_STBY_RADIO_SWAP",      "COM2_RADIO_FRACT_INC",
    "COM2_RADIO_FRACT_DEC",    "COM2_RADIO_WHOLE_INC",     "COM2_RADIO_WHOLE_DEC",
    "COM2_RADIO_SWAP",         "NAV1_RADIO_FRACT_INC",     "NAV1_RADIO_FRACT_DEC",
    "NAV1_RADIO_WHOLE_INC",    "NAV1_RADIO_WHOLE_DEC",     "NAV1_RADIO_SWAP",
    "NAV2_RADIO_FRACT_INC",    "NAV2_RADIO_FRACT_DEC",     "NAV2_RADIO_WHOLE_INC",
    "NAV2_RADIO_WHOLE_DEC",    "NAV2_RADIO_SWAP",          "ADF_COMPLETE_SET",
    "ADF2_COMPLETE_SET",       "RADIO_ADF_IDENT_ENABLE",   "RADIO_ADF_IDENT_DISABLE",
    "RADIO_ADF2_IDENT_ENABLE", "RADIO_ADF2_IDENT_DISABLE", "XPNDR_SET",
    "TOGGLE_AVIONICS_MASTER",  "AVIONICS_MASTER_SET",      "PANEL_LIGHTS_TOGGLE",
    "PANEL_LIGHTS_SET",
};

std::string Upper(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative
        // values, which would be undefined.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Only spaces and tabs count as blanks; an all-blank or empty input gives an empty string.
std::string Trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Needs the canonical spelling. Names added later by SetVariable are not in the table and give
// nullptr, so callers treat them as Kind::Number.
const KnownVariable* Known(const std::string& canonical) {
    for (const KnownVariable& known : kKnownVariables) {
        if (canonical == known.name) {
            return &known;
        }
    }
    return nullptr;
}

// Matches case-insensitively but returns the table's own spelling, e.g. "simstart" gives
// "SimStart". That spelling is what gets stored in subscriptions, and SendSystemEvent later
// compares it exactly.
const char* CanonicalSystemEvent(const std::string& name) {
    std::string lower = Lower(name);
    for (const char* known : kSystemEvents) {
        if (lower == Lower(known)) {
            return known;
        }
    }
    return nullptr;
}

// Compares exactly, so callers must upper-case the name first.
bool KnownSimEvent(const std::string& upperName) {
    for (const char* known : kSimEvents) {
        if (upperName == known) {
            return true;
        }
    }
    return false;
}

// The factor from the variable's own unit to `units`; false when the unit does not fit.
bool UnitFactor(Kind kind, const std::string& units, double* factor) {
    // The factor multiplies a stored value to express it in `units`. For example, COM ACTIVE
    // FREQUENCY:1 holds 121500 kHz; asked in "MHz" it gets factor 0.001, giving 121.5. Number
    // accepts any unit with factor 1, and Bool and Bco16 also accept "number".
    std::string unit = Lower(Trim(units));
    *factor = 1.0;
    switch (kind) {
        case Kind::Frequency:
            if (unit == "khz" || unit == "kilohertz") {
                return true;
            }
            if (unit == "mhz" || unit == "megahertz") {
                *factor = 0.001;
                return true;
            }
            if (unit == "hz" || unit == "hertz") {
                *factor = 1000.0;
                return true;
            }
            return false;
        case Kind::Bool:
            return unit == "bool" || unit == "boolean" || unit == "number";
        case Kind::Bco16:
            return unit == "bco16" || unit == "number";
        case Kind::Number:
            return true;
    }
    // Reached only for a Kind value outside the four enumerators.
    return false;
}

// Always eight upper-case hex digits, e.g. 0x1200 becomes "0x00001200".
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// %.10g keeps up to ten significant digits without trailing zeros, e.g. 121500 becomes "121500"
// and 121.5 becomes "121.5".
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A variable's value as a pilot reads it: radio frequencies in MHz (COM, NAV) or kHz (ADF),
// the squawk in its four digits, switches as on/off.
std::string StoryValue(const std::string& name, double value) {
    char text[40];
    // ADF frequencies are already kHz. COM and NAV values are kHz divided down to MHz, e.g. 121500
    // becomes "121.500 MHz" and ADF 350 becomes "350.0 kHz".
    if (name.find("FREQUENCY") != std::string::npos) {
        bool adf = name.compare(0, 3, "ADF") == 0;
        std::snprintf(text, sizeof text, adf ? "%.1f kHz" : "%.3f MHz", adf ? value : value / 1000);
        return text;
    }
    if (name.compare(0, 16, "TRANSPONDER CODE") == 0) {
        // The squawk is stored in BCO16 form, so hex printing shows its digits: 0x1200 (4608
        // decimal) prints as "1200".
        std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
        return text;
    }
    if (name == "AVIONICS MASTER SWITCH" || name == "LIGHT PANEL" ||
        name.compare(0, 9, "ADF SOUND") == 0) {
        return value != 0 ? "on" : "off";
    }
    return Number(value);
}

// A missing argument reads as 0 rather than failing, so short requests fall through to the id and
// range checks that follow.
std::uint32_t Arg(const SimWireRequest& request, std::size_t index) {
    return index < request.arguments.size() ? request.arguments[index].dword : 0;
}

const SimArgument* ArgAt(const SimWireRequest& request, std::size_t index) {
    return index < request.arguments.size() ? &request.arguments[index] : nullptr;
}

std::string TextArg(const SimWireRequest& request, std::size_t index) {
    const SimArgument* argument = ArgAt(request, index);
    return argument ? argument->bytes : std::string();
}

// A missing argument counts as null too; Dispatch answers kBadPointer for null pointer parameters.
bool NullArg(const SimWireRequest& request, std::size_t index) {
    const SimArgument* argument = ArgAt(request, index);
    return argument == nullptr || argument->null;
}

const char* TextTypeName(std::uint32_t type) {
    switch (type) {
        case 0x100:
            return "black";
        case sim::kTextWhite:
            return "white";
        case sim::kTextRed:
            return "red";
        case 0x103:
            return "green";
        case 0x104:
            return "blue";
        case 0x105:
            return "yellow";
        case 0x106:
            return "magenta";
        case 0x107:
            return "cyan";
        default:
            // Codes without a named colour are split into scrolling (below 0x100) and printed (the
            // rest).
            return type < 0x100 ? "scrolling" : "printed";
    }
}

// Escapes quote and backslash with a backslash, and control or non-ASCII bytes as \xHH (a NUL
// becomes \x00), so every byte stays visible on one log line.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

// Trims, collapses each run of blanks to one space and upper-cases, e.g. "  com active
// frequency:1" becomes "COM ACTIVE FREQUENCY:1". This is the key used in variables_ and in data
// definitions.
std::string CanonicalVariable(const std::string& name) {
    std::string out;
    bool blank = false;
    for (char c : Trim(name)) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        // A blank run adds its single space only when the next non-blank arrives. Trailing blanks
        // were already trimmed, so they never leave a space at the end.
        if (blank && !out.empty()) {
            out += ' ';
        }
        blank = false;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// A periodic data request, copied from the RequestDataOnSimObject arguments. `periods` counts the
// due ticks seen and `sent` counts DATA messages delivered; ServeRequests uses both to decide when
// to serve and when to end.
struct SimWorld::Request {
    std::uint32_t defineId = 0;
    std::uint32_t objectId = 0;
    std::uint32_t period = 0;
    std::uint32_t flags = 0;
    std::uint32_t origin = 0;
    std::uint32_t interval = 0;
    std::uint32_t limit = 0;
    std::uint64_t periods = 0;  // periods passed since the request
    std::uint32_t sent = 0;
    std::vector<double> last;  // the values last sent, per datum; empty before the first
};

// texts[0] is the title and texts[1] the prompt; the rest are the selectable items, numbered from
// 0.
struct SimWorld::Menu {
    ClientId client = 0;
    std::uint32_t eventId = 0;
    std::vector<std::string> texts;  // title, prompt, items
    float seconds = 0;
    std::uint64_t endsMs = 0;  // 0: stays until answered

    // For example, 5 texts give 3 items; a menu with only a title and prompt gives 0.
    std::size_t Items() const { return texts.size() > 2 ? texts.size() - 2 : 0; }
};

// All per-connection state. Every map is keyed by ids the client chose, so two clients can use the
// same numbers without clashing.
struct SimWorld::Client {
    struct Datum {
        std::string variable;  // canonical
        std::string units;
        std::uint32_t type = 0;
        float epsilon = 0;
        std::uint32_t datumId = 0;
    };
    struct MenuItem {
        std::string text;
        std::uint32_t data = 0;
        // Keyed by the sub-item's event id, holding its text and the data sent back when it is
        // chosen.
        std::map<std::uint32_t, std::pair<std::string, std::uint32_t>> subItems;
    };

    ClientId id = 0;
    bool open = false;
    std::string name;
    std::map<std::uint32_t, MenuItem> menuItems;        // by event id
    std::map<std::uint32_t, std::string> systemEvents;  // event id -> system event
    std::map<std::uint32_t, std::vector<Datum>> definitions;
    std::map<std::uint32_t, Request> requests;
    std::map<std::uint32_t, std::string> mapped;              // client event id -> event name
    std::map<std::uint32_t, std::set<std::uint32_t>> groups;  // group -> client event ids
    std::map<std::uint32_t, std::uint32_t> priorities;
    // Set by Handle from the request's sequence number before each Dispatch.
    std::uint32_t sendId = 0;  // the call being answered
};

// Only the table's variables exist at start; others appear when Store first writes them.
SimWorld::SimWorld(Output output) : output_(std::move(output)) {
    for (const KnownVariable& known : kKnownVariables) {
        variables_[known.name] = known.initial;
    }
}

SimWorld::~SimWorld() = default;

void SimWorld::Log(const std::string& line) {
    if (output_.log) {
        output_.log(line);
    }
}

void SimWorld::Story(const std::string& line) {
    if (output_.story) {
        output_.story(line);
    }
}

// Gives e.g. "#3 name", or "#3 ?" before Open has named the client.
std::string SimWorld::Who(const Client& client) const {
    return "#" + std::to_string(client.id) + " " + (client.name.empty() ? "?" : client.name);
}

SimWorld::Client* SimWorld::Find(ClientId id) {
    auto found = clients_.find(id);
    return found == clients_.end() ? nullptr : found->second.get();
}

const SimWorld::Client* SimWorld::Find(ClientId id) const {
    auto found = clients_.find(id);
    return found == clients_.end() ? nullptr : found->second.get();
}

// The new client is not open; it can do nothing but Open until Dispatch marks it so.
ClientId SimWorld::Connect() {
    auto client = std::make_unique<Client>();
    client->id = nextClient_++;
    ClientId id = client->id;
    clients_[id] = std::move(client);
    return id;
}

// Drops the client's queued menus and pending text time-outs before erasing it, so no later event
// is aimed at a missing client. If its menu was on screen, it goes without an event and the next
// queued menu is shown.
void SimWorld::Disconnect(ClientId id) {
    Client* client = Find(id);
    if (client == nullptr) {
        return;
    }
    // Clients that never opened leave no log or story line.
    if (client->open) {
        Log(Who(*client) + " disconnected");
        Story(client->name + " disconnected");
    }
    queued_.erase(std::remove_if(queued_.begin(), queued_.end(),
                                 [id](const std::unique_ptr<Menu>& m) { return m->client == id; }),
                  queued_.end());
    printed_.erase(std::remove_if(printed_.begin(), printed_.end(),
                                  [id](const Printed& p) { return p.client == id; }),
                   printed_.end());
    clients_.erase(id);
    if (menu_ && menu_->client == id) {
        menu_.reset();
        ShowNextMenu();
    }
}

std::size_t SimWorld::OpenClients() const {
    std::size_t open = 0;
    for (const auto& entry : clients_) {
        open += entry.second->open ? 1 : 0;
    }
    return open;
}

bool SimWorld::ClientOpen(const std::string& name) const {
    for (const auto& entry : clients_) {
        if (entry.second->open && entry.second->name == name) {
            return true;
        }
    }
    return false;
}

// The log line is written even when no deliver callback is set.
void SimWorld::Deliver(Client& client, const std::vector<std::uint8_t>& message,
                       const std::string& what) {
    Log(Who(client) + " <- " + what);
    if (output_.deliver) {
        output_.deliver(client.id, message);
    }
}

void SimWorld::Exception(Client& client, std::uint32_t code, std::uint32_t sendId,
                         std::uint32_t index) {
    Deliver(client, simmsg::Exception(code, sendId, index),
            "EXCEPTION " + std::to_string(code) + " send=" + std::to_string(sendId) +
                " index=" + std::to_string(index));
}

void SimWorld::Event(Client& client, std::uint32_t group, std::uint32_t eventId, std::uint32_t data,
                     const std::string& why) {
    std::string groupText = group == sim::kUnused ? "unused" : std::to_string(group);
    Deliver(client, simmsg::Event(group, eventId, data),
            "EVENT id=" + std::to_string(eventId) + " data=" + std::to_string(data) + " (" +
                Hex(data) + ") group=" + groupText + (why.empty() ? "" : " " + why));
}

// For an Open, the name is taken before the call is formatted, so the record line already names
// the client. Every call goes into calls_, including calls that fail.
SimResult SimWorld::Handle(ClientId id, const SimWireRequest& request) {
    Client* client = Find(id);
    if (client == nullptr) {
        return kNotOpen;
    }
    if (request.operation == SimOperation::Open && !client->open) {
        client->name = TextArg(request, 0);
    }
    std::string call = FormatSimCall(request);
    calls_.push_back((client->name.empty() ? "?" : client->name) + ": " + call);
    Log(Who(*client) + ": " + call);
    client->sendId = request.sequence;
    SimResult result = Dispatch(*client, request);
    if (result != kSimOk) {
        // `client` may be gone after a Close, so it is named again from the record.
        Log("#" + std::to_string(id) + " answered " + Hex(static_cast<std::uint32_t>(result)));
    }
    return result;
}

// Errors come in two forms. Bad pointers and unknown operations are returned as a failing result,
// while bad ids, names and values answer kSimOk and deliver an EXCEPTION message whose index names
// the offending parameter, counted from 1.
SimResult SimWorld::Dispatch(Client& client, const SimWireRequest& request) {
    const std::uint32_t send = request.sequence;
    if (request.operation == SimOperation::Open) {
        // A second Open keeps the first name as well, because Handle only reads the name while the
        // client is not open.
        if (client.open) {
            return kSimFail;  // one connection per Open
        }
        client.open = true;
        Story(client.name + " connected");
        Deliver(client,
                simmsg::Open("ZRX stand-in simulator", {10, 0, 61259, 0}, {10, 0, 61259, 0}),
                "OPEN");
        return kSimOk;
    }
    if (!client.open) {
        return kNotOpen;
    }
    switch (request.operation) {
        // Disconnect frees the Client that `client` refers to, so the id is copied first and
        // `client` is not touched afterwards.
        case SimOperation::Close: {
            ClientId id = client.id;
            Disconnect(id);
            return kSimOk;
        }
        // Adding the same event id again replaces the text and data and drops all of its
        // sub-items.
        case SimOperation::MenuAddItem: {
            if (NullArg(request, 0)) {
                return kBadPointer;
            }
            std::uint32_t eventId = Arg(request, 1);
            Client::MenuItem& item = client.menuItems[eventId];
            item.text = TextArg(request, 0);
            item.data = Arg(request, 2);
            item.subItems.clear();
            return kSimOk;
        }
        case SimOperation::MenuAddSubItem: {
            if (NullArg(request, 1)) {
                return kBadPointer;
            }
            auto item = client.menuItems.find(Arg(request, 0));
            if (item == client.menuItems.end()) {
                Exception(client, kExceptionUnrecognizedId, send, 1);
                return kSimOk;
            }
            // A sub-item with the same sub id is overwritten.
            item->second.subItems[Arg(request, 2)] = {TextArg(request, 1), Arg(request, 3)};
            return kSimOk;
        }
        case SimOperation::MenuDeleteItem:
            if (client.menuItems.erase(Arg(request, 0)) == 0) {
                Exception(client, kExceptionUnrecognizedId, send, 1);
            }
            return kSimOk;
        case SimOperation::MenuDeleteSubItem: {
            auto item = client.menuItems.find(Arg(request, 0));
            if (item == client.menuItems.end()) {
                Exception(client, kExceptionUnrecognizedId, send, 1);
            } else if (item->second.subItems.erase(Arg(request, 1)) == 0) {
                Exception(client, kExceptionUnrecognizedId, send, 2);
            }
            return kSimOk;
        }
        // Stores the table's spelling of the event, so SendSystemEvent matches it however the
        // client wrote it. Reusing an event id moves that id to the new system event.
        case SimOperation::SubscribeToSystemEvent: {
            if (NullArg(request, 1)) {
                return kBadPointer;
            }
            const char* name = CanonicalSystemEvent(TextArg(request, 1));
            if (name == nullptr) {
                Exception(client, kExceptionNameUnrecognized, send, 2);
                return kSimOk;
            }
            client.systemEvents[Arg(request, 0)] = name;
            return kSimOk;
        }
        case SimOperation::UnsubscribeFromSystemEvent:
            if (client.systemEvents.erase(Arg(request, 0)) == 0) {
                Exception(client, kExceptionUnrecognizedId, send, 1);
            }
            return kSimOk;
        // State names are matched case-insensitively. "sim" answers the running flag and
        // "aircraftloaded" a path text; the three other accepted states answer 0 and empty text,
        // and any other name is an exception on parameter 2.
        case SimOperation::RequestSystemState: {
            if (NullArg(request, 1)) {
                return kBadPointer;
            }
            std::string state = Lower(TextArg(request, 1));
            std::uint32_t integer = 0;
            std::string text;
            if (state == "sim") {
                integer = running_ ? 1 : 0;
            } else if (state == "aircraftloaded") {
                text = "SimObjects\\Airplanes\\ZRX Trainer\\aircraft.cfg";
            } else if (state != "dialogmode" && state != "flightloaded" && state != "flightplan") {
                Exception(client, kExceptionNameUnrecognized, send, 2);
                return kSimOk;
            }
            std::uint32_t requestId = Arg(request, 0);
            Deliver(client, simmsg::SystemState(requestId, integer, 0.0f, text),
                    "SYSTEM_STATE request=" + std::to_string(requestId) +
                        " integer=" + std::to_string(integer) + " text=" + Quoted(text));
            return kSimOk;
        }
        // The checks run in order: variable name (index 2), then units (index 3), then data type
        // (index 4). The variable must already exist, either in the table or set earlier. Datums
        // are appended, so the order of calls is the order of values in DATA messages.
        case SimOperation::AddToDataDefinition: {
            if (NullArg(request, 1) || NullArg(request, 2)) {
                return kBadPointer;
            }
            Client::Datum datum;
            datum.variable = CanonicalVariable(TextArg(request, 1));
            datum.units = TextArg(request, 2);
            datum.type = Arg(request, 3);
            datum.epsilon = request.arguments[4].AsFloat();
            datum.datumId = Arg(request, 5);
            auto variable = variables_.find(datum.variable);
            if (variable == variables_.end()) {
                Exception(client, kExceptionNameUnrecognized, send, 2);
                return kSimOk;
            }
            const KnownVariable* known = Known(datum.variable);
            double factor;
            if (!UnitFactor(known ? known->kind : Kind::Number, datum.units, &factor)) {
                Exception(client, kExceptionNameUnrecognized, send, 3);
                return kSimOk;
            }
            if (datum.type != sim::kDataTypeInt32 && datum.type != sim::kDataTypeFloat32) {
                Exception(client, kExceptionError, send, 4);
                return kSimOk;
            }
            client.definitions[Arg(request, 0)].push_back(datum);
            return kSimOk;
        }
        // Periods above 4 are rejected. ServeRequests serves period 4 on each second and every
        // other period on each frame, and period 1 ends after its first serving. Reusing a request
        // id replaces the request and restarts its counters and change history.
        case SimOperation::RequestDataOnSimObject: {
            std::uint32_t requestId = Arg(request, 0);
            Request data;
            data.defineId = Arg(request, 1);
            data.objectId = Arg(request, 2);
            data.period = Arg(request, 3);
            data.flags = Arg(request, 4);
            data.origin = Arg(request, 5);
            data.interval = Arg(request, 6);
            data.limit = Arg(request, 7);
            if (client.definitions.count(data.defineId) == 0) {
                Exception(client, kExceptionUnrecognizedId, send, 2);
                return kSimOk;
            }
            if (data.objectId != sim::kObjectIdUser) {
                Exception(client, kExceptionUnrecognizedId, send, 3);
                return kSimOk;
            }
            if (data.period > 4) {
                Exception(client, kExceptionError, send, 4);
                return kSimOk;
            }
            if (data.period == 0) {
                client.requests.erase(requestId);  // NEVER: the request ends
            } else {
                client.requests[requestId] = data;
            }
            return kSimOk;
        }
        // The same event id may be mapped only once per client, even to the same name.
        case SimOperation::MapClientEventToSimEvent: {
            std::uint32_t eventId = Arg(request, 0);
            std::string name = NullArg(request, 1) ? std::string() : TextArg(request, 1);
            if (client.mapped.count(eventId) != 0) {
                Exception(client, kExceptionEventIdDuplicate, send, 1);
                return kSimOk;
            }
            // A name with a '.' is a custom event; an empty one a private event.
            if (!name.empty() && name.find('.') == std::string::npos &&
                !KnownSimEvent(Upper(name))) {
                Exception(client, kExceptionNameUnrecognized, send, 2);
                return kSimOk;
            }
            client.mapped[eventId] = name;
            return kSimOk;
        }
        // The object id is checked before the event id, so a call with both wrong reports
        // parameter 1.
        case SimOperation::TransmitClientEvent: {
            std::uint32_t objectId = Arg(request, 0);
            auto mapped = client.mapped.find(Arg(request, 1));
            if (objectId != sim::kObjectIdUser) {
                Exception(client, kExceptionUnrecognizedId, send, 1);
                return kSimOk;
            }
            if (mapped == client.mapped.end()) {
                Exception(client, kExceptionUnrecognizedId, send, 2);
                return kSimOk;
            }
            std::string name = mapped->second;
            std::uint32_t data = Arg(request, 2);
            Story(client.name + " sends " + (name.empty() ? "a private event" : name) +
                  (data != 0 ? " " + Hex(data) : std::string()));
            std::string change;
            // ApplyEvent returns false for names it does not act on (custom, private or untracked
            // ones), and those get no "sim:" line.
            if (ApplyEvent(name, data, &change) && !change.empty()) {
                Log("sim: " + name + " " + std::to_string(data) + ": " + change);
            }
            // A private event (empty name) changes nothing and is echoed to no client.
            if (!name.empty()) {
                Notify(name, data);
            }
            return kSimOk;
        }
        // No check on either id; the set ignores a repeated event id within a group.
        case SimOperation::AddClientEventToNotificationGroup:
            client.groups[Arg(request, 0)].insert(Arg(request, 1));
            return kSimOk;
        case SimOperation::SetNotificationGroupPriority:
            client.priorities[Arg(request, 0)] = Arg(request, 1);
            return kSimOk;
        // Arguments are type (0), seconds as float (1), event id (2), byte count (3) and the bytes
        // (4). A null byte pointer is accepted only when the count is 0.
        case SimOperation::Text: {
            const SimArgument* bytes = ArgAt(request, 4);
            if (bytes == nullptr || (bytes->null && Arg(request, 3) != 0)) {
                return kBadPointer;
            }
            ShowText(client, Arg(request, 0), request.arguments[1].AsFloat(), Arg(request, 2),
                     bytes->bytes);
            return kSimOk;
        }
        // Open is handled before the switch; this case only completes the switch and falls through
        // to kSimFail.
        case SimOperation::Open:
            break;
    }
    return kSimFail;
}

// Plain text is cut at the first NUL and logged, and its displayed event goes out at once. When
// seconds > 0, a time-out event is due at nowMs_ plus the duration, e.g. 2.5 s at nowMs_ 10000
// gives endsMs 12500. With zero or negative seconds, no time-out is ever sent.
void SimWorld::ShowText(Client& client, std::uint32_t type, float seconds, std::uint32_t eventId,
                        const std::string& bytes) {
    if (type != sim::kTextMenu) {
        std::string text = bytes.substr(0, bytes.find('\0'));
        char when[32];
        std::snprintf(when, sizeof when, "%g s", static_cast<double>(seconds));
        Log(Who(client) + " shows text (" + TextTypeName(type) + ", " + when +
            "): " + Quoted(text));
        Story(client.name + " prints (" + TextTypeName(type) + ", " + when + "): " + text);
        Event(client, sim::kUnused, eventId, sim::kMenuDisplayed, "(text displayed)");
        if (seconds > 0) {
            printed_.push_back(
                {client.id, eventId, nowMs_ + static_cast<std::uint64_t>(seconds * 1000.0f)});
        }
        return;
    }
    auto menu = std::make_unique<Menu>();
    menu->client = client.id;
    menu->eventId = eventId;
    menu->seconds = seconds;
    std::size_t at = 0;
    // Splits on NUL. `at` skips past each NUL, and a last piece without a closing NUL is taken
    // whole, so "T\0P\0A\0B\0\0" gives T, P, A, B and one empty piece that the next loop drops.
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        menu->texts.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    // The closing NULs end the list; a menu holds at most ten items.
    while (!menu->texts.empty() && menu->texts.back().empty()) {
        menu->texts.pop_back();
    }
    // 12 texts are the title, the prompt and ten items.
    if (menu->texts.size() > 12) {
        menu->texts.resize(12);
    }
    // Identifies a menu by owning client and event id; an empty menu_ never matches.
    auto same = [&](const std::unique_ptr<Menu>& other) {
        return other && other->client == client.id && other->eventId == eventId;
    };
    if (menu->texts.empty()) {
        // An empty menu takes the client's menu with that event id away.
        if (same(menu_)) {
            // CloseMenu sends the removed event and then shows the next queued menu.
            CloseMenu(sim::kMenuRemoved);
        } else {
            auto queued = std::find_if(queued_.begin(), queued_.end(), same);
            if (queued != queued_.end()) {
                queued_.erase(queued);
                Event(client, sim::kUnused, eventId, sim::kMenuRemoved, "(menu removed)");
            }
        }
        return;
    }
    // A replacement for the menu on screen empties the screen; the code below then puts the new
    // menu at the queue's front, so it is shown right away, ahead of other clients' queued menus.
    if (same(menu_)) {
        Event(client, sim::kUnused, eventId, sim::kMenuReplaced, "(menu replaced)");
        menu_.reset();
    } else {
        auto queued = std::find_if(queued_.begin(), queued_.end(), same);
        // A queued menu is replaced in place and keeps its position in the queue.
        if (queued != queued_.end()) {
            Event(client, sim::kUnused, eventId, sim::kMenuReplaced, "(menu replaced)");
            *queued = std::move(menu);
            Event(client, sim::kUnused, eventId, sim::kMenuQueued, "(menu queued)");
            return;
        }
    }
    // Another menu is on screen, so this one waits at the back.
    if (menu_) {
        queued_.push_back(std::move(menu));
        Event(client, sim::kUnused, eventId, sim::kMenuQueued, "(menu queued)");
        return;
    }
    // While menu_ is empty, ShowNextMenu has emptied the queue unless the screen was cleared just
    // above. Inserting at the front makes this menu the one shown in either case.
    queued_.insert(queued_.begin(), std::move(menu));
    ShowNextMenu();
}

// Loops because a queued menu may belong to a client that is gone, and because an armed answer can
// close the menu just shown. The time-out clock starts when a menu is displayed, not when it is
// submitted.
void SimWorld::ShowNextMenu() {
    while (!menu_ && !queued_.empty()) {
        menu_ = std::move(queued_.front());
        queued_.erase(queued_.begin());
        Client* client = Find(menu_->client);
        if (client == nullptr) {
            menu_.reset();
            continue;
        }
        menu_->endsMs =
            menu_->seconds > 0 ? nowMs_ + static_cast<std::uint64_t>(menu_->seconds * 1000.0f) : 0;
        std::string shown = Who(*client) + " shows menu:";
        // Items are numbered from 0 after the title and prompt, the same numbers AnswerMenu takes.
        for (std::size_t i = 0; i < menu_->texts.size(); ++i) {
            shown += i < 2 ? " " + Quoted(menu_->texts[i])
                           : " [" + std::to_string(i - 2) + "] " + Quoted(menu_->texts[i]);
        }
        Log(shown);
        std::string story = client->name + " shows a menu:";
        for (std::size_t i = 0; i < menu_->texts.size(); ++i) {
            story += i < 2 ? "\n    " + menu_->texts[i]
                           : "\n      [" + std::to_string(i - 2) + "] " + menu_->texts[i];
        }
        Story(story);
        Event(*client, sim::kUnused, menu_->eventId, sim::kMenuDisplayed, "(menu displayed)");
        // The armed answer is used only once, on the first menu displayed after arming. AnswerMenu
        // closes that menu through CloseMenu, which calls back into ShowNextMenu; the loop
        // condition then sees whatever that call left on screen.
        if (answerArmed_) {
            answerArmed_ = false;
            std::string error;
            if (!AnswerMenu(armedAnswer_, &error)) {
                Log("sim: " + error);
            }
        }
    }
}

// Needs a menu on screen. menu_ is moved out first, so ShowNextMenu at the end sees an empty
// screen. If the owner is gone, no event is sent but the story line is still written.
void SimWorld::CloseMenu(std::uint32_t result) {
    std::unique_ptr<Menu> menu = std::move(menu_);
    if (Client* client = Find(menu->client)) {
        std::string why = result == sim::kMenuTimeout   ? "(menu timed out)"
                          : result == sim::kMenuRemoved ? "(menu removed)"
                                                        : "(menu answered)";
        Event(*client, sim::kUnused, menu->eventId, result, why);
    }
    if (result == sim::kMenuTimeout) {
        Story("the menu timed out");
    } else if (std::size_t{result} + 2 < menu->texts.size()) {
        Story("menu answered: [" + std::to_string(result) + "] " + menu->texts[result + 2]);
    }
    ShowNextMenu();
}

// Empty when nothing is shown; otherwise the owner's name followed by title, prompt and items,
// each after " | ".
std::string SimWorld::MenuOnScreen() const {
    if (!menu_) {
        return {};
    }
    const Client* client = Find(menu_->client);
    std::string text = client ? client->name : "?";
    for (const std::string& part : menu_->texts) {
        text += " | " + part;
    }
    return text;
}

// With no menu on screen, the answer is armed for the next menu instead; a later call overwrites
// an earlier armed answer. A negative item means a time-out, and any item at or past Items() is
// refused.
bool SimWorld::AnswerMenu(int item, std::string* error) {
    if (!menu_) {
        answerArmed_ = true;
        armedAnswer_ = item;
        Log("sim: the next menu will be answered with " +
            (item < 0 ? std::string("a time-out") : "item " + std::to_string(item)));
        return true;
    }
    if (item >= 0 && static_cast<std::size_t>(item) >= menu_->Items()) {
        *error = "the menu on screen has no item " + std::to_string(item) + " (it has " +
                 std::to_string(menu_->Items()) + ")";
        return false;
    }
    CloseMenu(item < 0 ? sim::kMenuTimeout : static_cast<std::uint32_t>(item));
    return true;
}

// Searches open clients in id order, then their top-level items in event id order, and the first
// text match wins. When a sub-item is named, top-level items with the same text are tried in turn
// until one holds it. A top-level choice sends the item's event id and data; a sub-item choice
// sends the sub id and the sub-item's data.
bool SimWorld::ChooseMenuItem(const std::string& item, const std::string& subItem,
                              std::string* error) {
    for (auto& entry : clients_) {
        Client& client = *entry.second;
        if (!client.open) {
            continue;
        }
        for (const auto& top : client.menuItems) {
            if (top.second.text != item) {
                continue;
            }
            if (subItem.empty()) {
                Story("add-on menu: " + item);
                Event(client, sim::kUnused, top.first, top.second.data,
                      "(menu item " + Quoted(item) + ")");
                return true;
            }
            for (const auto& sub : top.second.subItems) {
                if (sub.second.first == subItem) {
                    Story("add-on menu: " + item + " > " + subItem);
                    Event(client, sim::kUnused, sub.first, sub.second.second,
                          "(menu item " + Quoted(item) + " > " + Quoted(subItem) + ")");
                    return true;
                }
            }
        }
    }
    *error = "no add-on menu item " + Quoted(item) +
             (subItem.empty() ? std::string() : " > " + Quoted(subItem));
    return false;
}

// Names are compared upper-cased. A client that mapped the name under several ids gets one event
// per id.
void SimWorld::Notify(const std::string& name, std::uint32_t data) {
    const std::string upper = Upper(name);
    for (auto& entry : clients_) {
        Client& client = *entry.second;
        if (!client.open) {
            continue;
        }
        for (const auto& mapped : client.mapped) {
            if (Upper(mapped.second) != upper) {
                continue;
            }
            // As in SimConnect, a client hears an event only through a notification group.
            for (const auto& group : client.groups) {
                // Each mapped id is delivered once, through the lowest-numbered group holding it;
                // an id that is in no group hears nothing.
                if (group.second.count(mapped.first) != 0) {
                    Event(client, group.first, mapped.first, data, "(" + name + ")");
                    break;
                }
            }
        }
    }
}

// Creates the variable if missing, counting it as 0 before. Logs and tells the story only when the
// value really changes. Always returns true so SetVariable can return it directly.
bool SimWorld::Store(const std::string& name, double value, const std::string& cause) {
    auto found = variables_.find(name);
    double before = found == variables_.end() ? 0.0 : found->second;
    variables_[name] = value;
    if (before != value) {
        Log("sim: " + name + " " + Number(before) + " -> " + Number(value) +
            (cause.empty() ? "" : " (" + cause + ")"));
        Story("  " + name + ": " + StoryValue(name, before) + " -> " + StoryValue(name, value));
    }
    return true;
}

// Returns true when the name is one it acts on, even if the data is refused (then `change` starts
// with "ignored"), and false for any other name. Names are compared upper-cased.
bool SimWorld::ApplyEvent(const std::string& rawName, std::uint32_t data, std::string* change) {
    const std::string name = Upper(rawName);
    struct Radio {
        const char* prefix;
        const char* active;
        const char* standby;
        const Band* band;
        const char* swap;
    };
    static const Radio kRadios[] = {
        {"COM_RADIO_", "COM ACTIVE FREQUENCY:1", "COM STANDBY FREQUENCY:1", &kComBand,
         "COM_STBY_RADIO_SWAP"},
        {"COM2_RADIO_", "COM ACTIVE FREQUENCY:2", "COM STANDBY FREQUENCY:2", &kComBand,
         "COM2_RADIO_SWAP"},
        {"NAV1_RADIO_", "NAV ACTIVE FREQUENCY:1", "NAV STANDBY FREQUENCY:1", &kNavBand,
         "NAV1_RADIO_SWAP"},
        {"NAV2_RADIO_", "NAV ACTIVE FREQUENCY:2", "NAV STANDBY FREQUENCY:2", &kNavBand,
         "NAV2_RADIO_SWAP"},
    };
    *change = {};
    for (const Radio& radio : kRadios) {
        if (name == radio.swap) {
            // Both values are read before storing, because the first Store overwrites the active
            // frequency.
            double active = variables_[radio.active];
            double standby = variables_[radio.standby];
            Store(radio.active, standby, rawName);
            Store(radio.standby, active, rawName);
            *change = "swapped";
            return true;
        }
        // A SWAP event of another radio that shares this prefix reaches the `continue` below,
        // because "SWAP" is not a tuning step.
        std::string prefix = radio.prefix;
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string step = name.substr(prefix.size());
        // Tuning works on the standby frequency in whole Hz: 118000 kHz becomes 118000000 Hz.
        // StepFraction or StepWhole moves it within the radio's band, and the result is divided
        // back to kHz.
        auto hz = static_cast<std::int64_t>(std::llround(variables_[radio.standby] * 1000.0));
        std::int64_t tuned;
        if (step == "FRACT_INC" || step == "FRACT_DEC") {
            tuned = StepFraction(*radio.band, hz, step == "FRACT_INC" ? 1 : -1);
        } else if (step == "WHOLE_INC" || step == "WHOLE_DEC") {
            tuned = StepWhole(*radio.band, hz, step == "WHOLE_INC" ? 1 : -1);
        } else {
            continue;
        }
        Store(radio.standby, static_cast<double>(tuned) / 1000.0, rawName);
        *change = "tuned";
        return true;
    }
    // Both ADF events set the active frequency directly, as decoded by DecodeAdfBcd; data it
    // refuses leaves the variable alone.
    if (name == "ADF_COMPLETE_SET" || name == "ADF2_COMPLETE_SET") {
        double kHz;
        if (!DecodeAdfBcd(data, &kHz)) {
            *change = "ignored: " + Hex(data) + " is no BCD frequency";
            return true;
        }
        Store(name == "ADF_COMPLETE_SET" ? "ADF ACTIVE FREQUENCY:1" : "ADF ACTIVE FREQUENCY:2", kHz,
              rawName);
        *change = "set";
        return true;
    }
    if (name == "XPNDR_SET") {
        if (!ValidSquawk(data)) {
            *change = "ignored: " + Hex(data) + " is no squawk code";
            return true;
        }
        // The data is stored as it comes, so the variable keeps BCO16 form.
        Store("TRANSPONDER CODE:1", data, rawName);
        *change = "set";
        return true;
    }
    struct Switch {
        const char* event;
        const char* variable;
        int value;  // -1 toggles, -2 takes the data
    };
    static const Switch kSwitches[] = {
        {"RADIO_ADF_IDENT_ENABLE", "ADF SOUND:1", 1},
        {"RADIO_ADF_IDENT_DISABLE", "ADF SOUND:1", 0},
        {"RADIO_ADF2_IDENT_ENABLE", "ADF SOUND:2", 1},
        {"RADIO_ADF2_IDENT_DISABLE", "ADF SOUND:2", 0},
        {"TOGGLE_AVIONICS_MASTER", "AVIONICS MASTER SWITCH", -1},
        {"AVIONICS_MASTER_SET", "AVIONICS MASTER SWITCH", -2},
        {"PANEL_LIGHTS_TOGGLE", "LIGHT PANEL", -1},
        {"PANEL_LIGHTS_SET", "LIGHT PANEL", -2},
    };
    for (const Switch& entry : kSwitches) {
        if (name == entry.event) {
            double now = variables_[entry.variable];
            // A toggle flips the current value, e.g. 1 becomes 0; a SET event turns any nonzero
            // data into 1.
            double value = entry.value == -1   ? (now != 0 ? 0 : 1)
                           : entry.value == -2 ? (data != 0 ? 1 : 0)
                                               : entry.value;
            Store(entry.variable, value, rawName);
            *change = "set";
            return true;
        }
    }
    return false;
}

// Compares the stored table spelling exactly. A client subscribed under several ids gets one event
// per id.
void SimWorld::SendSystemEvent(const std::string& name, std::uint32_t data) {
    for (auto& entry : clients_) {
        Client& client = *entry.second;
        if (!client.open) {
            continue;
        }
        for (const auto& subscription : client.systemEvents) {
            if (subscription.second == name) {
                Event(client, sim::kUnused, subscription.first, data, "(" + name + ")");
            }
        }
    }
}

// Driven from the console or scripts. SimStart or SimStop is always sent, while Sim and the story
// line follow only a real change. For example, SimStart while already running sends SimStart
// again, but no Sim event. Pause works the same way: Pause always carries 1 or 0, and Paused or
// Unpaused follow only a change. Any other system event passes its data straight through.
bool SimWorld::SystemEvent(const std::string& rawName, std::uint32_t data, std::string* error) {
    const char* name = CanonicalSystemEvent(rawName);
    if (name == nullptr) {
        *error = "no system event " + Quoted(rawName);
        return false;
    }
    std::string event = name;
    if (event == "SimStart" || event == "SimStop" || event == "Sim") {
        bool running = event == "Sim" ? data != 0 : event == "SimStart";
        bool changed = running != running_;
        running_ = running;
        Log(std::string("sim: simulation ") + (running ? "running" : "stopped"));
        if (changed) {
            Story(std::string("the simulation ") + (running ? "starts" : "stops"));
        }
        SendSystemEvent(running ? "SimStart" : "SimStop", 0);
        if (changed) {
            SendSystemEvent("Sim", running ? 1 : 0);
        }
        return true;
    }
    if (event == "Pause") {
        bool paused = data != 0;
        bool changed = paused != paused_;
        paused_ = paused;
        SendSystemEvent("Pause", paused ? 1 : 0);
        if (changed) {
            SendSystemEvent(paused ? "Paused" : "Unpaused", 0);
        }
        return true;
    }
    SendSystemEvent(event, data);
    return true;
}

// Validates like MapClientEventToSimEvent, except that an empty name is refused here. Unlike a
// client's transmission, the event is echoed to clients even when ApplyEvent does not act on it.
bool SimWorld::RaiseEvent(const std::string& name, std::uint32_t data, std::string* error) {
    if (name.find('.') == std::string::npos && !KnownSimEvent(Upper(name))) {
        *error = "no simulator event " + Quoted(name);
        return false;
    }
    std::string change;
    ApplyEvent(name, data, &change);
    if (!change.empty()) {
        Log("sim: " + name + " " + std::to_string(data) + ": " + change);
    }
    Notify(name, data);
    return true;
}

// Goes to every open client with the same send id and index.
void SimWorld::SendException(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index) {
    for (auto& entry : clients_) {
        if (entry.second->open) {
            Exception(*entry.second, exception, sendId, index);
        }
    }
}

// Only tells clients to quit; they stay connected until they close or drop.
void SimWorld::QuitAll() {
    for (auto& entry : clients_) {
        if (entry.second->open) {
            Deliver(*entry.second, simmsg::Quit(), "QUIT");
        }
    }
}

// Given units, the value is converted into the variable's own unit by dividing by the factor, e.g.
// 121.5 with "MHz" gives 121.5 / 0.001 = 121500 kHz. Without units, the value is stored as
// written. Unknown names are created as plain numbers.
bool SimWorld::SetVariable(const std::string& rawName, double value, const std::string& units,
                           std::string* error) {
    std::string name = CanonicalVariable(rawName);
    if (name.empty()) {
        *error = "no variable name";
        return false;
    }
    const KnownVariable* known = Known(name);
    if (!units.empty()) {
        double factor;
        if (!UnitFactor(known ? known->kind : Kind::Number, units, &factor)) {
            *error = "unit " + Quoted(units) + " does not fit " + name;
            return false;
        }
        value /= factor;
    }
    if (known && known->kind == Kind::Bool) {
        value = value != 0 ? 1 : 0;
    }
    // A squawk must be a non-negative whole number that ValidSquawk accepts in its BCO16 form.
    if (known && known->kind == Kind::Bco16 &&
        (value < 0 || value != std::floor(value) ||
         !ValidSquawk(static_cast<std::uint32_t>(value)))) {
        *error = "not a squawk code in BCO16 form (write 1200 as 0x1200)";
        return false;
    }
    return Store(name, value, "set");
}

// Canonicalises the name, so any spacing or letter case finds the variable.
bool SimWorld::GetVariable(const std::string& name, double* value) const {
    auto found = variables_.find(CanonicalVariable(name));
    if (found == variables_.end()) {
        return false;
    }
    *value = found->second;
    return true;
}

std::vector<std::pair<std::string, double>> SimWorld::Variables() const {
    return {variables_.begin(), variables_.end()};
}

// Builds one value per datum: the stored value times its unit factor. Bool variables become 0 or 1
// unless read as "number", int32 values are clamped and truncated (121.5 MHz read as int32 gives
// 121), and float32 values go through float, so change checks compare what is actually sent.
void SimWorld::Serve(Client& client, std::uint32_t requestId, Request& request) {
    auto definition = client.definitions.find(request.defineId);
    if (definition == client.definitions.end() || definition->second.empty()) {
        return;
    }
    const std::vector<Client::Datum>& datums = definition->second;
    std::vector<double> values;
    for (const Client::Datum& datum : datums) {
        const KnownVariable* known = Known(datum.variable);
        double factor = 1.0;
        // The result is not checked: the units were accepted when the datum was added, and an
        // untracked name keeps factor 1.
        UnitFactor(known ? known->kind : Kind::Number, datum.units, &factor);
        double value = variables_[datum.variable] * factor;
        if (known && known->kind == Kind::Bool && Lower(Trim(datum.units)) != "number") {
            value = value != 0 ? 1 : 0;
        }
        if (datum.type == sim::kDataTypeInt32) {
            // Truncated as a conversion to an integer type truncates, held inside int32.
            value = std::trunc(std::max(-2147483648.0, std::min(2147483647.0, value)));
        } else {
            value = static_cast<double>(static_cast<float>(value));
        }
        values.push_back(value);
    }
    const bool changedOnly = (request.flags & sim::kDataRequestFlagChanged) != 0;
    const bool tagged = (request.flags & sim::kDataRequestFlagTagged) != 0;
    std::vector<bool> changed(datums.size(), true);
    // With no earlier send, or a definition that has grown since, every datum counts as changed.
    bool any = request.last.size() != values.size();
    if (!any) {
        any = false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            double difference = std::fabs(values[i] - request.last[i]);
            // An int32 datum changes on any difference. A float32 datum changes only when the
            // difference exceeds its epsilon, or on any difference when epsilon is 0. For example,
            // with epsilon 0.01, a move from 121.500 to 121.505 does not count.
            changed[i] = datums[i].type == sim::kDataTypeInt32
                             ? difference != 0
                             : difference > static_cast<double>(datums[i].epsilon) ||
                                   (datums[i].epsilon == 0 && difference != 0);
            any = any || changed[i];
        }
    }
    // Nothing is sent and `last` is left as it was, so small drifts keep being measured from the
    // last value sent until they pass epsilon.
    if (changedOnly && !any) {
        return;
    }
    std::vector<simmsg::Datum> data;
    std::string shown;
    for (std::size_t i = 0; i < datums.size(); ++i) {
        // With both changed-only and tagged set, only the changed datums go out; `last` still
        // takes every value.
        if (changedOnly && tagged && !changed[i]) {
            continue;
        }
        simmsg::Datum datum =
            datums[i].type == sim::kDataTypeInt32
                ? simmsg::Datum::Int32(datums[i].datumId, static_cast<std::int32_t>(values[i]))
                : simmsg::Datum::Float32(datums[i].datumId, static_cast<float>(values[i]));
        data.push_back(datum);
        shown += " " + std::to_string(datums[i].datumId) + "=" + Number(values[i]) + " (" +
                 datums[i].variable + ")";
    }
    request.last = values;
    ++request.sent;
    simmsg::ObjectDataFields fields;
    fields.requestId = requestId;
    fields.objectId = request.objectId;
    fields.defineId = request.defineId;
    fields.flags = request.flags;
    Deliver(client, simmsg::ObjectData(fields, data),
            "DATA request=" + std::to_string(requestId) +
                " define=" + std::to_string(request.defineId) + shown);
}

// Counts due ticks per request: seconds for period 4, frames for the others. A request is served
// when the count has reached `origin` and (count - origin) is a multiple of interval + 1. For
// example, origin 2 and interval 1 serve on counts 2, 4, 6 and so on.
void SimWorld::ServeRequests(bool frame, bool second) {
    for (auto& entry : clients_) {
        Client& client = *entry.second;
        if (!client.open) {
            continue;
        }
        for (auto it = client.requests.begin(); it != client.requests.end();) {
            Request& request = it->second;
            bool due = request.period == 4 ? second : frame;
            if (!due) {
                ++it;
                continue;
            }
            std::uint64_t period = request.periods++;
            bool finished = false;
            if (period >= request.origin &&
                (period - request.origin) % (static_cast<std::uint64_t>(request.interval) + 1) ==
                    0) {
                std::uint32_t sentBefore = request.sent;
                Serve(client, it->first, request);
                // Period 1 ends at its first serving, even if the changed-only flag sent nothing.
                // A limit ends a request only on a pass that sent, once `sent` reaches it.
                finished =
                    request.period == 1 || (request.limit != 0 && request.sent >= request.limit &&
                                            request.sent != sentBefore);
            }
            it = finished ? client.requests.erase(it) : std::next(it);
        }
    }
}

// The steps run in order: expired texts, then the menu time-out, then frame and second work. Each
// new boundary is set from `nowMs`, not from the missed one, so a late Tick serves once instead of
// catching up.
void SimWorld::Tick(std::uint64_t nowMs) {
    nowMs_ = nowMs;
    for (std::size_t i = 0; i < printed_.size();) {
        if (printed_[i].endsMs <= nowMs) {
            Printed done = printed_[i];
            // `i` is not advanced, because the erase moved the next entry into slot i.
            printed_.erase(printed_.begin() + static_cast<std::ptrdiff_t>(i));
            if (Client* client = Find(done.client)) {
                Event(*client, sim::kUnused, done.eventId, sim::kMenuTimeout, "(text timed out)");
            }
        } else {
            ++i;
        }
    }
    if (menu_ && menu_->endsMs != 0 && menu_->endsMs <= nowMs) {
        CloseMenu(sim::kMenuTimeout);
    }
    bool frame = nowMs >= nextFrameMs_;
    if (frame) {
        nextFrameMs_ = nowMs + kFrameMs;
    }
    bool second = nowMs >= nextSecondMs_;
    if (second) {
        nextSecondMs_ = nowMs + 1000;
        // ticks_ also counts seconds while the simulation is stopped, so after a start the first
        // 4sec event may come before four 1sec events.
        ++ticks_;
        if (running_) {
            SendSystemEvent("1sec", 0);
            if (ticks_ % 4 == 0) {
                SendSystemEvent("4sec", 0);
            }
        }
    }
    if (frame || second) {
        ServeRequests(frame, second);
    }
}

}  // namespace cockpit
}  // namespace zrx
