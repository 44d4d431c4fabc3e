/*
 * Holds the virtual boards and acts as the HID transport. Enumerate and Open work only while Load
 * has succeeded more times than Unload, and each interface plugged in or pulled out is reported to
 * the change listener with its path. The board list is copied under the lock and the boards are
 * queried outside it. The listener is likewise copied and then called unlocked. Boards are never
 * removed from the list; Unplug only marks their interfaces absent.
 */
#include "virtual/virtual_hid.h"

#include <algorithm>
#include <cctype>

namespace zrx {

namespace {

bool SamePath(const std::string& a, const std::string& b) {
    // Compares byte by byte, ignoring case; paths of different lengths never match. The cast keeps
    // tolower defined for bytes above 0x7F.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::shared_ptr<VirtualBoard> VirtualHid::AddBoard(const VirtualBoardConfig& config) {
    return AddBoard(config, BlankEeprom());
}

std::shared_ptr<VirtualBoard> VirtualHid::AddBoard(const VirtualBoardConfig& config,
                                                   const EepromImage& eeprom) {
    std::shared_ptr<VirtualBoard> board;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Numbers start at 1 and follow the order of AddBoard calls, so each board's number is
        // unique.
        board = std::make_shared<VirtualBoard>(config, static_cast<int>(boards_.size()) + 1);
        // Programmed before the board is listed or announced, so no listener sees it blank.
        board->SetEeprom(1, eeprom);
        boards_.push_back(board);
    }
    // One notification per interface: two for a board with both interfaces, otherwise one for
    // interface 1.
    for (int i = 0; i < board->InterfaceCount(); ++i) {
        Notify(*board, board->InterfaceNumber(i), true);
    }
    return board;
}

void VirtualHid::SetInterfacePresent(VirtualBoard& board, int interfaceNumber, bool present) {
    // Numbers outside 0..1 and calls that change nothing are ignored, so plugging a board that is
    // already present announces nothing.
    if (interfaceNumber < 0 || interfaceNumber > 1 || board.Present(interfaceNumber) == present) {
        return;
    }
    board.SetPresent(interfaceNumber, present);
    Notify(board, interfaceNumber, present);
}

void VirtualHid::Plug(VirtualBoard& board) {
    for (int i = 0; i < board.InterfaceCount(); ++i) {
        SetInterfacePresent(board, board.InterfaceNumber(i), true);
    }
}

void VirtualHid::Unplug(VirtualBoard& board) {
    for (int i = 0; i < board.InterfaceCount(); ++i) {
        SetInterfacePresent(board, board.InterfaceNumber(i), false);
    }
}

void VirtualHid::SetServicesMissing(bool missing) {
    std::lock_guard<std::mutex> lock(mutex_);
    servicesMissing_ = missing;
}

void VirtualHid::SetChangeListener(ChangeListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

int VirtualHid::LoadedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}

void VirtualHid::Notify(VirtualBoard& board, int interfaceNumber, bool arrived) {
    ChangeListener listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = listener_;
    }
    if (listener) {
        listener(board.InterfacePath(interfaceNumber), arrived);
    }
}

bool VirtualHid::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (servicesMissing_) {
        return false;
    }
    // Counts successful loads; Unload at zero is ignored, so the count never goes below zero.
    ++loaded_;
    return true;
}

void VirtualHid::Unload() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loaded_ > 0) {
        --loaded_;
    }
}

std::vector<HidDeviceInfo> VirtualHid::Enumerate(
    const std::function<bool(std::uint16_t, std::uint16_t)>& accept) {
    std::vector<std::shared_ptr<VirtualBoard>> boards;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Before any Load, or after matching Unloads, nothing is found.
        if (loaded_ == 0) {
            return {};
        }
        boards = boards_;
    }
    std::vector<HidDeviceInfo> found;
    for (const auto& board : boards) {
        for (int i = 0; i < board->InterfaceCount(); ++i) {
            int number = board->InterfaceNumber(i);
            // Absent interfaces are skipped, and the filter is asked once for each present
            // interface.
            if (board->Present(number) && accept(board->VendorId(), board->ProductId())) {
                found.push_back(board->Info(number));
            }
        }
    }
    return found;
}

std::unique_ptr<HidConnection> VirtualHid::Open(const std::string& path) {
    std::vector<std::shared_ptr<VirtualBoard>> boards;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (loaded_ == 0) {
            return nullptr;
        }
        boards = boards_;
    }
    for (const auto& board : boards) {
        for (int i = 0; i < board->InterfaceCount(); ++i) {
            int number = board->InterfaceNumber(i);
            // The first interface whose path matches gets the connection; null if none matches.
            if (SamePath(board->InterfacePath(number), path)) {
                return board->Connect(number);
            }
        }
    }
    return nullptr;
}

}  // namespace zrx
