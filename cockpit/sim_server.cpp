/*
 * Runs zrx-sim as one poll loop. It listens on loopback for simulator clients, cuts their bytes
 * into frames, hands each request to SimWorld and queues the encoded reply on that client's
 * connection. Console lines, keypad keys and scenario scripts go through CommandRunners that drive
 * the Cockpit, and the PanelView is polled for changed boards. Each turn of the loop ticks the
 * world, steps the runners, polls the view, handles a quit, flushes every output queue, reaps dead
 * connections, then sleeps in poll until the next frame or runner wake-up. Quitting tells every
 * client to quit and waits up to kQuitGraceMs for them to go.
 */
#include "cockpit/sim_server.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "cockpit/board_host.h"
#include "cockpit/commands.h"
#include "cockpit/keypad.h"
#include "cockpit/panel_view.h"
#include "cockpit/sim_world.h"
#include "cockpit/socket_io.h"
#include "cockpit/trace.h"
#include "platform/common/sim_wire.h"

namespace zrx {
namespace cockpit {

namespace {

// Written only by the signal handler, so it is a volatile sig_atomic_t; Loop reads it once per
// turn and turns it into quitRequested_.
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int) {
    stopSignal = 1;
}

// A client that stops reading is dropped rather than let the simulator's memory grow.
constexpr std::size_t kMaxPendingOutput = 16u << 20;
// After quitting starts, the loop waits at most this long for clients to disconnect before it
// exits anyway.
constexpr std::uint64_t kQuitGraceMs = 2000;

// One accepted client socket. output holds encoded bytes not yet sent, and reader keeps a partly
// received frame between reads. dead tells Reap to close the socket and drop the client.
struct Connection {
    int fd = -1;
    ClientId client = 0;
    WireFrameReader reader;
    WireBytes output;
    bool closing = false;  // close once the output is out
    bool dead = false;
};

class Printer {
  public:
    // `quiet`: with no file, the record goes nowhere (standard output is the panel view's).
    Printer(const std::string& path, bool quiet) : quiet_(quiet) {
        // An empty path leaves file_ null, so lines go to standard output. A failed fopen also
        // leaves it null, which RunCockpit detects through Ok.
        if (!path.empty()) {
            file_ = std::fopen(path.c_str(), "a");
        }
    }
    ~Printer() {
        if (file_) {
            std::fclose(file_);
        }
    }
    bool Ok() const { return file_ != nullptr; }
    void Line(const std::string& text) {
        // A log file wins even in quiet mode; only quiet mode with no file drops lines.
        if (!file_ && quiet_) {
            return;
        }
        std::FILE* out = file_ ? file_ : stdout;
        std::fprintf(out, "%s\n", text.c_str());
        std::fflush(out);
    }

  private:
    std::FILE* file_ = nullptr;
    bool quiet_;
};

// Members are built in declaration order, so world_ and hid_ exist before host_ and cockpit_,
// which are built from them. view_ is still null while the constructor runs; the lambdas given to
// world_ only read it later.
class Server {
  public:
    Server(const CockpitOptions& options, Printer& printer, Trace* trace)
        : options_(options),
          printer_(printer),
          trace_(trace),
          world_({[this](ClientId id, const std::vector<std::uint8_t>& message) {
                      // A message the world sends to a client is framed and queued on that
                      // client's connection; it goes out on the next Flush.
                      Send(id, EncodeSimMessage(message));
                  },
                  [this](const std::string& line) {
                      // The world records a call as it takes it and a message as it sends it.
                      if (trace_ != nullptr) {
                          trace_->Line("sim", line);
                      }
                      printer_.Line(line);
                  },
                  [this](const std::string& line) {
                      if (view_) {
                          view_->Story(line);
                      }
                  }}),
          host_(hid_),
          cockpit_(world_, options.hostBoards ? &hid_ : nullptr,
                   [this](const std::string& line) { printer_.Line(line); }),
          console_("console", cockpit_, false) {
        // --keys brings in the panel view as well; headings are bold only when standard output is
        // a terminal.
        if (options.view || options.keys) {
            view_ = std::make_unique<PanelView>(stdout, ::isatty(STDOUT_FILENO) != 0);
            cockpit_.SetNarrator([this](const std::string& line) { view_->Narrate(line); });
        }
    }

    ~Server() {
        for (auto& entry : connections_) {
            ::close(entry.second->fd);
        }
        if (listening_ >= 0) {
            ::close(listening_);
        }
        host_.Stop();
    }

    // Any setup failure returns 2 before the loop starts. The ready file is written only after the
    // simulator socket and the board host both listen, so a shell that sources it can connect at
    // once.
    int Run() {
        std::string error;
        listening_ = ListenLoopback(options_.simPort, &error);
        if (listening_ < 0) {
            Say("zrx-sim: cannot listen for clients: " + error);
            return 2;
        }
        // LocalPort gives the port actually bound, which matters when simPort was 0.
        std::string simAddress = "127.0.0.1:" + std::to_string(LocalPort(listening_));
        std::string hidAddress;
        if (options_.hostBoards) {
            if (!host_.Start(options_.hidPort, &error)) {
                Say("zrx-sim: cannot host boards: " + error);
                return 2;
            }
            hidAddress = host_.Address();
        }
        cockpit_.SetTrace(trace_);
        for (const auto& board : options_.boards) {
            if (!cockpit_.AddBoard(board.first, board.second, &error)) {
                Say("zrx-sim: --board " + board.first + ":" + board.second + ": " + error);
                return 2;
            }
        }
        for (const std::string& path : options_.scripts) {
            std::ifstream file(path);
            if (!file) {
                Say("zrx-sim: cannot read the script " + path);
                return 2;
            }
            // Each script file is read whole now and gets its own runner; StepRunners plays the
            // runners one after another in the order given.
            auto runner = std::make_unique<CommandRunner>(path, cockpit_, true);
            for (std::string line; std::getline(file, line);) {
                runner->Add(line);
            }
            scripts_.push_back(std::move(runner));
        }
        Say("zrx-sim: simulator at " + simAddress +
            (hidAddress.empty() ? "" : ", boards at " + hidAddress));
        if (!options_.readyFile.empty() && !WriteReady(simAddress, hidAddress)) {
            Say("zrx-sim: cannot write " + options_.readyFile);
            return 2;
        }
        // Every radio panel goes to the keypad, but only the first multi radio panel found does.
        if (options_.keys) {
            std::vector<std::string> panels;
            std::string multiRadio;
            for (const Cockpit::HostedBoard& hosted : cockpit_.Boards()) {
                if (hosted.kind == "radio") {
                    panels.push_back(hosted.serial);
                } else if (hosted.kind == "multiradio" && multiRadio.empty()) {
                    multiRadio = hosted.serial;
                }
            }
            keyPad_ = std::make_unique<KeyPad>(console_, panels);
            keyPad_->SetMultiRadio(multiRadio);
            keyPad_->TakeTerminal();
            for (const std::string& line : keyPad_->Help()) {
                view_->Narrate(line);
            }
        }
        return Loop();
    }

  private:
    // The simulator's own news: in the record, and told to a person watching.
    void Say(const std::string& line) { cockpit_.Narrate(line); }

    // The stream is closed at the end of the inner block, so its data is written out before the
    // rename; a failed write shows as !out.
    bool WriteReady(const std::string& sim, const std::string& hid) {
        // Written whole under another name, then renamed: a reader never sees half of it.
        std::string temporary = options_.readyFile + ".part";
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << "ZRX_SIM_ADDRESS=" << sim << "\n";
            if (!hid.empty()) {
                out << "ZRX_HID_ADDRESS=" << hid << "\n";
            }
            if (!out) {
                return false;
            }
        }
        return std::rename(temporary.c_str(), options_.readyFile.c_str()) == 0;
    }

    // Milliseconds since the server was built, on the steady clock; this is the `now` given to the
    // world, the runners and the view.
    std::uint64_t Now() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }

    // Frames for unknown or dead clients are dropped. The cap is 16 MiB (16 << 20 = 16,777,216
    // bytes); a frame that would pass it marks the client dead, and Reap then drops it.
    void Send(ClientId id, const WireBytes& frame) {
        auto found = byClient_.find(id);
        if (found == byClient_.end() || found->second->dead) {
            return;
        }
        Connection& connection = *found->second;
        if (connection.output.size() + frame.size() > kMaxPendingOutput) {
            Say("zrx-sim: client #" + std::to_string(id) + " reads nothing; dropped");
            connection.dead = true;
            return;
        }
        connection.output.insert(connection.output.end(), frame.begin(), frame.end());
    }

    // The send is non-blocking, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. EAGAIN
    // leaves the rest for a later turn, when poll reports POLLOUT. A zero or failed send kills the
    // connection. A partial send erases only the bytes sent.
    void Flush(Connection& connection) {
        while (!connection.output.empty() && !connection.dead) {
            ssize_t sent = ::send(connection.fd, connection.output.data(), connection.output.size(),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            if (sent <= 0) {
                connection.dead = true;
                return;
            }
            connection.output.erase(connection.output.begin(), connection.output.begin() + sent);
        }
        if (connection.output.empty() && connection.closing) {
            connection.dead = true;
        }
    }

    // The world gives the client its id. connections_ is keyed by fd for poll, and byClient_ by id
    // for Send; both must stay in step, and Reap clears both.
    void Accept() {
        int fd = AcceptConnection(listening_);
        if (fd < 0) {
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->client = world_.Connect();
        byClient_[connection->client] = connection.get();
        connections_[fd] = std::move(connection);
    }

    // Reads once for each readiness report; end of stream or an error marks the connection dead.
    // All complete frames now buffered are then handled in order.
    void Read(Connection& connection) {
        std::uint8_t buffer[16384];
        ssize_t received;
        do {
            received = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        } while (received < 0 && errno == EINTR);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (received <= 0) {
            connection.dead = true;
            return;
        }
        connection.reader.Append(buffer, static_cast<std::size_t>(received));
        WireFrame frame;
        for (;;) {
            WireFrameReader::Result next = connection.reader.Next(&frame);
            if (next == WireFrameReader::Result::NeedMore) {
                return;
            }
            SimWireRequest request;
            // Any bad frame, wrong frame type or undecodable request drops the whole connection.
            if (next == WireFrameReader::Result::Malformed || frame.type != kSimWireRequest ||
                !DecodeSimRequest(frame.payload, &request)) {
                Say("zrx-sim: client #" + std::to_string(connection.client) +
                    " sent a malformed frame; dropped");
                connection.dead = true;
                return;
            }
            if (connection.closing) {
                continue;  // nothing is answered after Close
            }
            SimResult result = world_.Handle(connection.client, request);
            Send(connection.client, EncodeSimReply(request.sequence, result));
            // The reply is queued before closing is set, so Flush sends it and only then marks the
            // connection dead.
            if (request.operation == SimOperation::Close ||
                (request.operation == SimOperation::Open && result < 0)) {
                connection.closing = true;
            }
        }
    }

    // End of input stops polling standard input and hands any unfinished line to the console
    // runner. In keypad mode the raw bytes go to the keypad, which may ask to quit. Otherwise
    // input is split at newlines, and a partial line waits in consoleLine_.
    void ReadConsole() {
        char buffer[4096];
        ssize_t received = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (received <= 0) {
            consoleOpen_ = false;  // the console is gone; the simulator goes on
            if (keyPad_) {
                quitRequested_ = true;  // ...unless it was the keyboard
            }
            if (!consoleLine_.empty()) {
                console_.Add(consoleLine_);
                consoleLine_.clear();
            }
            return;
        }
        if (keyPad_) {
            if (keyPad_->Feed(std::string(buffer, static_cast<std::size_t>(received)))) {
                quitRequested_ = true;
            }
            return;
        }
        consoleLine_.append(buffer, static_cast<std::size_t>(received));
        std::size_t end;
        while ((end = consoleLine_.find('\n')) != std::string::npos) {
            console_.Add(consoleLine_.substr(0, end));
            consoleLine_.erase(0, end + 1);
        }
    }

    // The world hears of the disconnect before the id leaves byClient_ and the socket is closed;
    // this runs after Flush, so closing clients get their last replies.
    void Reap() {
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->second->dead) {
                world_.Disconnect(it->second->client);
                byClient_.erase(it->second->client);
                ::close(it->second->fd);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Scripts run one at a time. A failure ends all of them and makes the exit code 3. A script
    // that is idle without having asked to quit is removed, and the next one is stepped in the
    // same call, so finishing a script costs no extra frame.
    void StepRunners(std::uint64_t now) {
        console_.Step(now);
        if (console_.QuitRequested()) {
            quitRequested_ = true;
        }
        while (!scripts_.empty()) {
            CommandRunner& script = *scripts_.front();
            script.Step(now);
            if (script.Failed()) {
                scriptFailed_ = true;
                quitRequested_ = true;
                scripts_.clear();
                break;
            }
            if (script.QuitRequested()) {
                quitRequested_ = true;
            }
            if (!script.Idle() || script.QuitRequested()) {
                break;
            }
            scripts_.erase(scripts_.begin());  // done: the next script starts
        }
    }

    int Loop() {
        // sa_flags stays zero, so poll is interrupted by the signal and returns EINTR. SIGPIPE is
        // ignored as well as sends using MSG_NOSIGNAL.
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        ::signal(SIGPIPE, SIG_IGN);

        bool quitting = false;
        std::uint64_t quitDeadline = 0;
        consoleOpen_ = options_.readConsole;
        for (;;) {
            std::uint64_t now = Now();
            world_.Tick(now);
            StepRunners(now);
            if (view_) {
                view_->Poll(cockpit_.Boards(), now);
            }
            if (stopSignal) {
                quitRequested_ = true;
            }
            // Entered once: it sets the deadline and asks every client to quit.
            if (quitRequested_ && !quitting) {
                quitting = true;
                quitDeadline = now + kQuitGraceMs;
                Say("zrx-sim: quitting");
                world_.QuitAll();
            }
            for (auto& entry : connections_) {
                Flush(*entry.second);
            }
            Reap();
            // The view's last flush draws faces that had not settled yet.
            if (quitting && (connections_.empty() || now >= quitDeadline)) {
                if (view_) {
                    view_->Flush(cockpit_.Boards());
                }
                break;
            }

            // The sleep ends at the next frame or at the earliest wake time of a runner; a wake
            // time already past gives a timeout of 0.
            std::uint64_t wake = now + kFrameMs;
            if (!scripts_.empty()) {
                wake = std::min(wake, scripts_.front()->WakeAt());
            }
            wake = std::min(wake, console_.WakeAt());
            int timeout = wake <= now ? 0 : static_cast<int>(wake - now);

            std::vector<pollfd> entries;
            // The listening socket is always entry 0, and it asks for no events while quitting, so
            // no new clients are taken. Standard input is entry 1 only while the console is open;
            // client entries start at firstClient.
            entries.push_back({listening_, static_cast<short>(quitting ? 0 : POLLIN), 0});
            if (consoleOpen_) {
                entries.push_back({STDIN_FILENO, POLLIN, 0});
            }
            std::size_t firstClient = entries.size();
            for (auto& entry : connections_) {
                short events = POLLIN;
                if (!entry.second->output.empty()) {
                    events = static_cast<short>(events | POLLOUT);
                }
                entries.push_back({entry.first, events, 0});
            }
            // The entries are built with revents 0, so an interrupted poll handles nothing and the
            // loop goes round.
            if (::poll(entries.data(), entries.size(), timeout) < 0 && errno != EINTR) {
                Say("zrx-sim: poll failed");
                return 2;
            }
            if (entries[0].revents & POLLIN) {
                Accept();
            }
            if (consoleOpen_ && entries[1].revents != 0) {
                ReadConsole();
            }
            for (std::size_t i = firstClient; i < entries.size(); ++i) {
                // Entries were built before Accept ran, so each one is looked up again by fd.
                auto found = connections_.find(entries[i].fd);
                if (found != connections_.end() &&
                    (entries[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    Read(*found->second);
                }
            }
        }
        // 3 when a script failed, else 0.
        return scriptFailed_ ? 3 : 0;
    }

    const CockpitOptions& options_;
    Printer& printer_;
    Trace* trace_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    SimWorld world_;
    VirtualHid hid_;
    BoardHost host_;
    Cockpit cockpit_;
    CommandRunner console_;
    std::unique_ptr<PanelView> view_;
    std::unique_ptr<KeyPad> keyPad_;
    std::vector<std::unique_ptr<CommandRunner>> scripts_;
    int listening_ = -1;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::map<ClientId, Connection*> byClient_;
    bool consoleOpen_ = false;
    std::string consoleLine_;
    bool quitRequested_ = false;
    bool scriptFailed_ = false;
};

}  // namespace

// The record is quiet in view or keys mode unless a log file is given. A log or trace that cannot
// be opened gives 2 before anything listens. The server lives in its own block, so its sockets are
// closed and the board host stopped before the trace is closed. An incomplete trace is reported
// but does not change the exit code.
int RunCockpit(const CockpitOptions& options) {
    Printer printer(options.logFile, options.view || options.keys);
    if (!options.logFile.empty() && !printer.Ok()) {
        std::fprintf(stderr, "zrx-sim: cannot write the log %s\n", options.logFile.c_str());
        return 2;
    }
    Trace trace;
    if (!options.traceFile.empty() && !trace.Open(options.traceFile)) {
        std::fprintf(stderr, "zrx-sim: cannot write the trace %s\n", options.traceFile.c_str());
        return 2;
    }
    int code;
    {
        Server server(options, printer, options.traceFile.empty() ? nullptr : &trace);
        code = server.Run();
    }
    if (!trace.Close()) {
        std::fprintf(stderr, "zrx-sim: the trace %s is incomplete\n", options.traceFile.c_str());
    }
    return code;
}

}  // namespace cockpit
}  // namespace zrx
