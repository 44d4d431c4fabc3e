// A second process for the named-objects tests: holds and uses objects on command.
// One command per input line, its fields separated by '|' (names hold blanks), one answer
// line each; ends on "exit" or at the end of input.
//   mutex NAME OWNED        -> created | existed | failed   (keeps the handle)
//   exists NAME             -> yes | no
//   event NAME MANUAL INIT  -> ok | failed                  (keeps the handle)
//   set NAME / reset NAME   -> ok | failed
//   wait NAME MS            -> signalled | timedout | failed
//   block NAME SIZE         -> created | existed | failed   (keeps the handle)
//   write NAME HEX          -> ok | failed                  (bytes from offset 0)
//   read NAME COUNT         -> the bytes in hex | failed
//   drop NAME               -> ok                           (closes every handle of NAME)
//   exit                    -> bye
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/native.h"

namespace {

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<unsigned char> Bytes(const std::string& hex) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

const char* Created(zrx::CreateResult result) {
    switch (result) {
        case zrx::CreateResult::Created:
            return "created";
        case zrx::CreateResult::AlreadyExisted:
            return "existed";
        default:
            return "failed";
    }
}

}  // namespace

int main() {
    zrx::NativeNamedObjects objects;
    std::map<std::string, std::unique_ptr<zrx::NamedMutex>> mutexes;
    std::map<std::string, std::unique_ptr<zrx::NamedEvent>> events;
    std::map<std::string, std::unique_ptr<zrx::SharedBlock>> blocks;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '|');) {
            fields.push_back(field);
        }
        fields.resize(std::max<std::size_t>(fields.size(), 2));
        const std::string& command = fields[0];
        const std::string& name = fields[1];
        std::istringstream in;
        if (fields.size() > 2) {
            in.str(fields[2] + " " + (fields.size() > 3 ? fields[3] : std::string()));
        }
        std::string answer = "failed";
        if (command == "exit") {
            std::cout << "bye" << std::endl;
            return 0;
        } else if (command == "mutex") {
            int owned = 0;
            in >> owned;
            zrx::CreateResult result = zrx::CreateResult::Failed;
            auto mutex = objects.OpenOrCreateMutex(name, owned != 0, &result);
            answer = mutex ? Created(result) : "failed";
            if (mutex) {
                mutexes[name] = std::move(mutex);
            }
        } else if (command == "exists") {
            answer = objects.MutexExists(name) ? "yes" : "no";
        } else if (command == "event") {
            int manual = 0, initial = 0;
            in >> manual >> initial;
            auto event = objects.OpenOrCreateEvent(name, manual != 0, initial != 0);
            if (event) {
                events[name] = std::move(event);
                answer = "ok";
            }
        } else if (command == "set" && events.count(name)) {
            answer = events[name]->Set() ? "ok" : "failed";
        } else if (command == "reset" && events.count(name)) {
            answer = events[name]->Reset() ? "ok" : "failed";
        } else if (command == "wait" && events.count(name)) {
            int ms = 0;
            in >> ms;
            zrx::WaitResult result = events[name]->Wait(ms);
            answer = result == zrx::WaitResult::Signalled  ? "signalled"
                     : result == zrx::WaitResult::TimedOut ? "timedout"
                                                           : "failed";
        } else if (command == "block") {
            std::size_t size = 0;
            in >> size;
            zrx::CreateResult result = zrx::CreateResult::Failed;
            auto block = objects.OpenOrCreateSharedBlock(name, size, &result);
            answer = block ? Created(result) : "failed";
            if (block) {
                blocks[name] = std::move(block);
            }
        } else if (command == "write" && blocks.count(name)) {
            std::string hex;
            in >> hex;
            std::vector<unsigned char> bytes = Bytes(hex);
            answer = blocks[name]->Write(bytes.data(), bytes.size()) ? "ok" : "failed";
        } else if (command == "read" && blocks.count(name)) {
            std::size_t count = 0;
            in >> count;
            std::vector<unsigned char> bytes(count);
            answer = blocks[name]->Read(bytes.data(), count) ? Hex(bytes) : "failed";
        } else if (command == "drop") {
            mutexes.erase(name);
            events.erase(name);
            blocks.erase(name);
            answer = "ok";
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
