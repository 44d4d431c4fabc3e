// A whole platform of stand-ins for the bridge: the simulator, the FSUIPC peer, the
// registry, the files next to the program, and a clock whose sleeps are counted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "virtual/fsuipc_standin.h"
#include "virtual/sim_message_builder.h"
#include "virtual/standin_platform.h"

namespace zrx {

// What FSUIPC was given to write, without the link's own handshake.
inline std::vector<FsuipcWrite> WritesAfterHandshake(const MemoryFsuipc& peer) {
    std::vector<FsuipcWrite> out;
    for (const FsuipcWrite& write : peer.Writes()) {
        if (write.offset != fsuipc::kClientVersionOffset) {
            out.push_back(write);
        }
    }
    return out;
}

class BridgeRig : public ::testing::Test, protected StandInPlatform {
  protected:
    static constexpr const char* kProgram = "C:\\Program Files\\ZRX\\SQUAWKRELAY.exe";
    static constexpr const char* kConfigFile = "C:\\Program Files\\ZRX\\SQUAWKRELAY.XML";
    static constexpr const char* kKey = "Software\\Korbane Limited\\SQUAWKRELAY";

    BridgeRig() {
        platform.fsuipc = &fsuipc;
        shell.SetModulePath(kProgram);
    }

    // A configuration file whose modules are given as XML.
    void PutConfig(const std::string& modules) {
        shell.PutFile(kConfigFile,
                      "<?xml version=\"1.0\"?>\n<korbanelimited><squawkrelay><modules>" + modules +
                          "</modules></squawkrelay></korbanelimited>\n");
    }
    void Remember(const std::string& name) {
        registry.PutString(RegistryRoot::CurrentUser, kKey, "Config", name);
    }
    std::string Remembered() {
        RegistryValue value;
        if (registry.QueryValue(RegistryRoot::CurrentUser, kKey, "Config", false, 260, &value) !=
            RegistryStatus::Ok) {
            return "<none>";
        }
        return std::string(value.data.begin(), value.data.end());
    }

    // The texts the bridge printed (type 0x101), without their NUL.
    std::vector<std::string> PrintedTexts() const {
        std::vector<std::string> texts;
        for (const SimCall& call : sim.CallsOf("SimConnect_Text")) {
            if (call.dwords[0] == sim::kTextWhite && !call.bytes.empty()) {
                texts.emplace_back(call.bytes.begin(), call.bytes.end() - 1);
            }
        }
        return texts;
    }
    // The chooser menus shown, as their exact bytes.
    std::vector<std::string> Menus() const {
        std::vector<std::string> menus;
        for (const SimCall& call : sim.CallsOf("SimConnect_Text")) {
            if (call.dwords[0] == sim::kTextMenu) {
                menus.emplace_back(call.bytes.begin(), call.bytes.end());
            }
        }
        return menus;
    }
    std::vector<FsuipcWrite> UserWrites() const { return WritesAfterHandshake(fsuipc); }
    std::vector<std::string> DescribedWrites() const {
        std::vector<std::string> out;
        for (const FsuipcWrite& write : UserWrites()) {
            out.push_back(write.Describe());
        }
        return out;
    }

    MemoryFsuipc fsuipc{&clock};
};

}  // namespace zrx
