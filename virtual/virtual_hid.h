// The HID transport stand-in: any number of virtual boards and other vendors' devices, which
// tests plug in and pull out. Several device layers may share one VirtualHid, as several
// programs share the machine's devices; each open connection gets its own input reports.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "virtual/virtual_board.h"

namespace zrx {

class VirtualHid : public HidTransport {
  public:
    // Called after an interface appears (true) or disappears (false), with its path.
    using ChangeListener = std::function<void(const std::string& path, bool arrived)>;

    VirtualHid() = default;

    // A new device, plugged in. Any vendor and product id: the library decides what it takes.
    std::shared_ptr<VirtualBoard> AddBoard(const VirtualBoardConfig& config = {});
    // The same with its EEPROM 1 programmed before anyone hears of the board.
    std::shared_ptr<VirtualBoard> AddBoard(const VirtualBoardConfig& config,
                                           const EepromImage& eeprom);
    void Plug(VirtualBoard& board);
    void Unplug(VirtualBoard& board);
    // One interface alone, as while a board is being plugged in or pulled out.
    void SetInterfacePresent(VirtualBoard& board, int interfaceNumber, bool present);

    // Makes Load() fail, as on a system without the HID services.
    void SetServicesMissing(bool missing);
    void SetChangeListener(ChangeListener listener);
    int LoadedCount() const;

    bool Load() override;
    void Unload() override;
    std::vector<HidDeviceInfo> Enumerate(
        const std::function<bool(std::uint16_t, std::uint16_t)>& accept) override;
    std::unique_ptr<HidConnection> Open(const std::string& path) override;

  private:
    void Notify(VirtualBoard& board, int interfaceNumber, bool arrived);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<VirtualBoard>> boards_;
    bool servicesMissing_ = false;
    int loaded_ = 0;
    ChangeListener listener_;
};

}  // namespace zrx
