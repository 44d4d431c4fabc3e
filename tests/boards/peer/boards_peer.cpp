// A second program for the boards' cross-process tests: its own virtual boards (or the boards
// of a board host) and its own controller collection on this platform's named objects, driven
// one command per input line (fields separated by '|'), one answer line each; ends on "exit"
// or at the end of input.
//   hosted                      -> ok        before "open": use the platform's HID transport
//                                            (the board host named by ZRX_HID_ADDRESS) instead
//                                            of virtual boards of its own
//   board|SERIAL|PRODUCT|PRESET -> ok        a virtual board (product in hexadecimal; preset
//                                            radio, multi, transponder or blank; an empty
//                                            serial makes a board without one)
//   open                        -> count N | failed
//   lock[|N]                    -> 0 | 183 | 212   (board N, default 0)
//   unlock                      -> ok
//   model                       -> the model text | failed
//   i2c|1 or i2c|0              -> ok | failed     (board 0's I2C mode)
//   read|ADDRESS|COUNT|VALUE    -> wrong W failed F: COUNT one-byte reads of board 0's
//                                  EEPROM at ADDRESS (hexadecimal), against VALUE
//   eeprom                      -> how many I2C reports board 0 has received
//   close                       -> ok
//   exit                        -> bye
#include <algorithm>
#include <iostream>
#include <memory>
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
    zrx::VirtualHid virtualHid;
    zrx::NativeHid nativeHid;
    zrx::HidTransport* hid = &virtualHid;
    zrx::NativeNamedObjects named;
    zrx::NativeClock clock;
    zrx::MemoryShell shell;
    std::unique_ptr<zrx::CVantrelControllers> boards;
    std::vector<std::shared_ptr<zrx::VirtualBoard>> virtualBoards;
    auto collection = [&]() -> zrx::CVantrelControllers& {
        if (!boards) {
            boards = std::make_unique<zrx::CVantrelControllers>(*hid, named, clock, shell);
        }
        return *boards;
    };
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
        zrx::CVantrelController* first = collection().GetController(0);
        std::string answer = "failed";
        if (command == "exit") {
            std::cout << "bye" << std::endl;
            return 0;
        } else if (command == "hosted" && !collection().IsOpen()) {
            boards.reset();
            hid = &nativeHid;
            answer = "ok";
        } else if (command == "board") {
            zrx::VirtualBoardConfig config;
            config.serial = fields[1];
            config.productId = static_cast<std::uint16_t>(std::stoul(fields[2], nullptr, 16));
            auto board = virtualHid.AddBoard(config);
            board->SetEeprom(1, Preset(fields[3]));
            virtualBoards.push_back(board);
            answer = "ok";
        } else if (command == "open") {
            if (collection().Open()) {
                answer = "count " + std::to_string(collection().GetCount());
            }
        } else if (command == "lock") {
            zrx::CVantrelController* board =
                collection().GetController(fields[1].empty() ? 0 : std::stoi(fields[1]));
            if (board) {
                answer = std::to_string(board->Lock());
            }
        } else if (command == "unlock" && first) {
            first->Unlock();
            answer = "ok";
        } else if (command == "model" && first) {
            std::string model;
            if (first->GetModel(model)) {
                answer = model;
            }
        } else if (command == "i2c" && first) {
            answer = first->SetI2cMode(fields[1] == "1") ? "ok" : "failed";
        } else if (command == "read" && first) {
            const int address = std::stoi(fields[1], nullptr, 16);
            const int count = std::stoi(fields[2]);
            const int expected = std::stoi(fields[3], nullptr, 16);
            int wrong = 0;
            int failed = 0;
            for (int i = 0; i < count; ++i) {
                unsigned char value = 0;
                if (!first->ReadEeprom(1, address, &value)) {
                    ++failed;
                } else if (value != expected) {
                    ++wrong;
                }
            }
            answer = "wrong " + std::to_string(wrong) + " failed " + std::to_string(failed);
        } else if (command == "eeprom" && !virtualBoards.empty()) {
            const auto& board = *virtualBoards.front();
            answer = std::to_string(board.ReceivedCount(0x01) + board.ReceivedCount(0x02) +
                                    board.ReceivedCount(0x03));
        } else if (command == "close") {
            collection().Close();
            answer = "ok";
        }
        std::cout << answer << std::endl;
    }
    return 0;
}
