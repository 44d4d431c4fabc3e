// A second program for the boards' cross-process tests: its own virtual boards and its own
// controller collection on this platform's named objects, driven one command per input line
// (fields separated by '|'), one answer line each; ends on "exit" or at the end of input.
//   board|SERIAL|PRODUCT|PRESET -> ok        a virtual board (product in hexadecimal; preset
//                                            radio, multi, transponder or blank)
//   open                        -> count N | failed
//   lock                        -> 0 | 183 | 212   (board 0)
//   unlock                      -> ok
//   model                       -> the model text | failed
//   eeprom                      -> how many I2C reports board 0 has received
//   close                       -> ok
//   exit                        -> bye
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "boards/vantrel_controllers.h"
#include "platform/native.h"
#include "virtual/memory_shell.h"
#include "virtual/virtual_hid.h"

namespace {

zrx::EepromImage Preset(const std::string& name) {
    using namespace zrx::eeprom_presets;
    if (name == "radio") {
        return zrx::MakeEeprom(RadioPanel());
    }
    if (name == "multi") {
        return zrx::MakeEeprom(MultiRadioPanel());
    }
    if (name == "transponder") {
        return zrx::MakeEeprom(TransponderPanel());
    }
    return zrx::BlankEeprom();
}

}  // namespace

int main() {
    zrx::VirtualHid hid;
    zrx::NativeNamedObjects named;
    zrx::NativeClock clock;
    zrx::MemoryShell shell;
    zrx::CVantrelControllers boards(hid, named, clock, shell);
    std::vector<std::shared_ptr<zrx::VirtualBoard>> virtualBoards;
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
        fields.resize(std::max<std::size_t>(fields.size(), 4));
        const std::string& command = fields[0];
        zrx::CVantrelController* first = boards.GetController(0);
        std::string answer = "failed";
        if (command == "exit") {
            std::cout << "bye" << std::endl;
            return 0;
        } else if (command == "board") {
            zrx::VirtualBoardConfig config;
            config.serial = fields[1];
            config.productId = static_cast<std::uint16_t>(std::stoul(fields[2], nullptr, 16));
            auto board = hid.AddBoard(config);
            board->SetEeprom(1, Preset(fields[3]));
            virtualBoards.push_back(board);
            answer = "ok";
        } else if (command == "open") {
            if (boards.Open()) {
                answer = "count " + std::to_string(boards.GetCount());
            }
        } else if (command == "lock" && first) {
            answer = std::to_string(first->Lock());
        } else if (command == "unlock" && first) {
            first->Unlock();
            answer = "ok";
        } else if (command == "model" && first) {
            std::string model;
            if (first->GetModel(model)) {
                answer = model;
            }
        } else if (command == "eeprom" && !virtualBoards.empty()) {
            const auto& board = *virtualBoards.front();
            answer = std::to_string(board.ReceivedCount(0x01) + board.ReceivedCount(0x02) +
                                    board.ReceivedCount(0x03));
        } else if (command == "close") {
            boards.Close();
            answer = "ok";
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
