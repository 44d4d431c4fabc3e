// The controller library as modules use it: the collection of the boards of this program,
// each board's controller, and the board change detector.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boards/change_detector.h"
#include "boards/device_layer.h"
#include "boards/vantrel_controller.h"
#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/named_objects.h"
#include "platform/shell.h"

namespace zrx {

// The boards of this program. It owns the device layer and every controller; a controller
// pointer is valid from Open until the next Close. Not locked: a module must not open or
// close it while another thread uses its controllers.
class CVantrelControllers {
  public:
    static constexpr unsigned kMaxBoards = DeviceLayer::kMaxBoards;

    // The services the library runs on; they must outlive the collection.
    CVantrelControllers(HidTransport& hid, NamedObjects& namedObjects, Clock& clock, Shell& shell);
    ~CVantrelControllers();
    CVantrelControllers(const CVantrelControllers&) = delete;
    CVantrelControllers& operator=(const CVantrelControllers&) = delete;

    // Opens every board present (at most 32) with a controller each; true when there is at
    // least one. Already open: true at once.
    bool Open();
    // Closes the device layer, then shuts down and deletes every controller.
    void Close();
    bool IsOpen() const;
    unsigned GetCount() const;

    // The controller of board `index` (0-based), or null.
    CVantrelController* GetController(int index) const;
    // Boards whose EEPROM model bytes are high, low, by serial number.
    std::map<std::string, CVantrelController*> FindByModel(int modelHigh, int modelLow);
    // Boards of any of the models ("4C5A", ...), by serial number. Texts that are not four
    // hexadecimal digits find nothing.
    std::map<std::string, CVantrelController*> FindByModels(const std::vector<std::string>& models);

    // "%.04X-%s" of product id and serial number, e.g. "03E8-0000082E".
    static std::string BoardKey(std::uint16_t productId, const std::string& serial);

  private:
    // Controllers by board index, each with its key.
    struct Board {
        std::string key;
        std::unique_ptr<CVantrelController> controller;
    };
    // Board indexes in key order (boards of one key in index order).
    std::vector<std::size_t> KeyOrder() const;

    NamedObjects& named_;
    Clock& clock_;
    Shell& shell_;
    DeviceLayer layer_;
    bool open_ = false;
    std::vector<Board> boards_;
    unsigned count_ = 0;
};

}  // namespace zrx
