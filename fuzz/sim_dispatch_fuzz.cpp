// What each program does with the simulator's messages: a run of ZRX-RADIO, ZRX-MULTIRADIO,
// ZRX-XPNDR or SQUAWKRELAY against stand-ins, whose simulator delivers the input's messages one
// per dispatch (sizes, kinds, ids and counts as the input has them) and then quits. Panels are
// plugged in, so what the messages switch on is written to real (virtual) boards.
//
// Input (fuzz_input.h): selector bits 0-1 the program (radio, multi radio, transponder, relay),
// bits 2-3 the number of panels, bit 4 panels already configured in the settings; then the
// messages.
//
// The panels' identity records are published before the run, as another program that had
// identified the same panels would have done: reading them from the EEPROMs costs a few
// hundred milliseconds of I2C replies per panel and run, and board_reports covers that path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boards/board_identity.h"
#include "boards/board_names.h"
#include "boards/device_layer.h"
#include "boards/vantrel_controller.h"
#include "bridge/bridge_program.h"
#include "fuzz/fuzz_input.h"
#include "multiradio/multiradio_module.h"
#include "platform/platform.h"
#include "radio/radio_module.h"
#include "runtime/module_frame.h"
#include "runtime/module_identity.h"
#include "tests/embedded_file.h"
#include "transponder/transponder_module.h"
#include "virtual/fsuipc_standin.h"
#include "virtual/sim_message_builder.h"
#include "virtual/standin_platform.h"
#include "virtual/virtual_board.h"
#include "virtual/virtual_hid.h"

namespace relay_files {
// tests/bridge/squawkrelay.xml, the relay tests' configuration.
const std::vector<zrx::EmbeddedFile>& Files();
}  // namespace relay_files

namespace zrx {
namespace {

constexpr const char* kAppData = "C:\\Users\\pilot\\AppData\\Roaming";
constexpr const char* kModuleFolder =
    "C:\\Users\\pilot\\AppData\\Roaming\\Korbane Limited\\FSX Modules";
constexpr const char* kRelayFolder = "C:\\Program Files\\ZRX\\";
constexpr const char* kRelayKey = "Software\\Korbane Limited\\SQUAWKRELAY";
// More messages add little once the state is reached; each is a dispatch round, and one that
// reloads three panels takes tens of milliseconds.
constexpr std::size_t kMaxMessages = 32;

enum class Program { kRadio, kMultiRadio, kTransponder, kRelay };

// Fresh stand-ins for each input: nothing of one run can reach the next.
// No device-change source: the board watch would be a thread per run, and boards are neither
// plugged nor pulled while the messages arrive.
struct StandIns : StandInPlatform {
    StandIns() {
        platform.hid = &hid;
        platform.fsuipc = &fsuipc;
    }
    VirtualHid hid;
    MemoryFsuipc fsuipc{&clock};
    // The identity records "another program" published, open for the whole run.
    std::vector<std::unique_ptr<SharedBlock>> identities;
};

constexpr std::uint16_t kPanelProduct = 0x03E8;

std::string Serial(int index) {
    return "0000" + std::to_string(1000 + index);
}

EepromImage PanelEeprom(Program program) {
    return MakeEeprom(program == Program::kRadio        ? eeprom_presets::RadioPanel()
                      : program == Program::kMultiRadio ? eeprom_presets::MultiRadioPanel()
                                                        : eeprom_presets::TransponderPanel());
}

using IdentityBytes = std::array<unsigned char, BoardIdentity::kBytes>;

// The record identification builds for panel `index` of the program, made once per process
// by identifying such a panel.
const IdentityBytes& PanelIdentity(Program program, int index) {
    static std::map<std::pair<Program, int>, IdentityBytes> made;
    auto found = made.find({program, index});
    if (found != made.end()) {
        return found->second;
    }
    VirtualHid hid;
    VirtualBoardConfig config;
    config.serial = Serial(index);
    hid.AddBoard(config, PanelEeprom(program));
    MemoryKernel kernel;
    MemoryNamedObjects named{kernel};
    ManualClock clock;
    MemoryShell shell;
    DeviceLayer layer{hid};
    IdentityBytes bytes{};
    {
        CVantrelController controller(layer, layer.OpenAll(), named, clock, shell);
        std::string model;
        if (!controller.GetModel(model)) {
            __builtin_trap();  // the stand-in panel must identify
        }
        bytes = controller.GetIdentity().ToBytes();
    }
    layer.CloseAll();
    return made.emplace(std::make_pair(program, index), bytes).first->second;
}

void PlugPanels(StandIns& stand, Program program, int count) {
    for (int i = 0; i < count; ++i) {
        VirtualBoardConfig config;
        config.serial = Serial(i);
        stand.hid.AddBoard(config, PanelEeprom(program));
        const IdentityBytes& identity = PanelIdentity(program, i);
        std::unique_ptr<SharedBlock> block = stand.namedObjects.OpenOrCreateSharedBlock(
            IdentityBlockName(kPanelProduct, config.serial), identity.size(), nullptr);
        if (!block || !block->Write(identity.data(), identity.size())) {
            __builtin_trap();
        }
        stand.identities.push_back(std::move(block));
    }
}

// The log on, and each panel given a radio type or channel as a user would have chosen.
void WriteSettings(StandIns& stand, Program program, const ModuleIdentity& identity, int panels,
                   bool configured) {
    std::string text = "[Misc]\r\nDebug=1\r\n";
    if (configured) {
        text += "[Config]\r\n";
        for (int i = 0; i < panels; ++i) {
            const int value =
                program == Program::kRadio ? i % 6 : multiradio::kFirstChannel + i % 6;
            text += Serial(i) + "=" + std::to_string(value) + "\r\n";
        }
    }
    stand.shell.CreateFolders(kModuleFolder);
    stand.shell.PutFile(std::string(kModuleFolder) + identity.settingsFileName, text);
}

// Hands the simulator one message per dispatch, then the quit. `work`, when given, is woken
// after each dispatch, so the work the message queued runs before the next one arrives and the
// polling loop never sleeps out its interval.
void Deliver(StandIns& stand, const std::vector<fuzz::Record>& messages, WorkQueue* const* work) {
    auto next = std::make_shared<std::size_t>(0);
    stand.sim.SetCallHook([&stand, &messages, work, next](const SimCall& call) {
        if (call.operation != "SimConnect_CallDispatch") {
            return;
        }
        if (*next < messages.size()) {
            stand.sim.Queue(SimBytes(messages[*next].begin(), messages[*next].end()));
        } else if (*next == messages.size()) {
            stand.sim.Queue(simmsg::Quit());
        }
        ++*next;
        if (work && *work) {
            (*work)->Post([] {});
        }
    });
}

// A panel module program with `panels` of its panels plugged in.
template <typename Module>
void RunPanelModule(StandIns& stand, Program program, const ModuleIdentity& identity, int panels,
                    bool configured, const std::vector<fuzz::Record>& messages) {
    PlugPanels(stand, program, panels);
    WriteSettings(stand, program, identity, panels, configured);
    Module module(stand.platform);
    ModuleSteps steps = module.Steps();
    WorkQueue* work = nullptr;
    const auto setUp = steps.setUpSimulatorLink;
    steps.setUpSimulatorLink = [&work, setUp](ModuleContext& context) {
        work = &context.work;
        setUp(context);
    };
    Deliver(stand, messages, &work);
    RunModule(identity, steps, "", stand.platform);
    stand.sim.SetCallHook(nullptr);
}

void RunRelay(StandIns& stand, const std::vector<fuzz::Record>& messages) {
    stand.shell.SetModulePath(std::string(kRelayFolder) + "SQUAWKRELAY.exe");
    stand.shell.PutFile(std::string(kRelayFolder) + "SQUAWKRELAY.XML",
                        relay_files::Files().front().bytes);
    stand.registry.PutString(RegistryRoot::CurrentUser, kRelayKey, "Config", "Baron");
    Deliver(stand, messages, nullptr);
    SquawkRelayMain("", stand.platform);
}

}  // namespace
}  // namespace zrx

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zrx;
    const fuzz::SplitInput input = fuzz::Split(data, size, kMaxMessages);
    const auto program = static_cast<Program>(input.selector & 3);
    const int panels = (input.selector >> 2) & 3;
    const bool configured = (input.selector & 0x10) != 0;

    StandIns stand;
    stand.shell.SetAppDataFolder(std::string(kAppData));
    switch (program) {
        case Program::kRadio:
            RunPanelModule<RadioModule>(stand, program, kRadioModule, panels, configured,
                                        input.records);
            break;
        case Program::kMultiRadio:
            RunPanelModule<MultiRadioModule>(stand, program, kMultiRadioModule, panels, configured,
                                             input.records);
            break;
        case Program::kTransponder:
            RunPanelModule<TransponderModule>(stand, program, kTransponderModule, panels,
                                              configured, input.records);
            break;
        case Program::kRelay:
            RunRelay(stand, input.records);
            break;
    }
    return 0;
}
