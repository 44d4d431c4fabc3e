/*
 * Keeps the collection of boards. The constructor routes the device layer's debug text to the
 * shell. Open makes one controller per opened device, up to kMaxBoards, and files each under a key
 * built from product id and serial number; Close tears them down. KeyOrder gives the key-sorted
 * order in which Close shuts boards down and the model searches visit them, so shutdown order and
 * search results do not depend on device numbering. GetCount gives the layer's count before Open,
 * the opened count after it, and 0 after a failed Open or a Close.
 */
#include "boards/vantrel_controllers.h"

#include <algorithm>
#include <cstdio>

namespace zrx {

// The lambda holds the shell by reference, so the shell must outlive the device layer; the layer's
// debug text goes unchanged to the shell's debugger output.
CVantrelControllers::CVantrelControllers(HidTransport& hid, NamedObjects& namedObjects,
                                         Clock& clock, Shell& shell)
    : named_(namedObjects),
      clock_(clock),
      shell_(shell),
      layer_(hid, [&shell](const std::string& text) { shell.DebugOutput(text); }) {
    // Until Open, the count is whatever the layer reports here, not a number of controllers.
    count_ = layer_.DeviceCount();
}

CVantrelControllers::~CVantrelControllers() {
    if (open_) {
        Close();
    }
}

std::string CVantrelControllers::BoardKey(std::uint16_t productId, const std::string& serial) {
    char prefix[8];
    // Precision 4 on %X pads to at least four hex digits, so product id 1000 gives "03E8"; a
    // 16-bit id never needs more than four digits, which with the terminator fit the buffer.
    std::snprintf(prefix, sizeof prefix, "%.04X", static_cast<unsigned>(productId));
    return std::string(prefix) + "-" + serial;
}

bool CVantrelControllers::Open() {
    if (open_) {
        return true;
    }
    if (layer_.OpenAll() == DeviceHandle::None) {
        layer_.CloseAll();  // nothing to drive: give the services back at once
        count_ = 0;
        return false;
    }
    open_ = true;
    // Devices beyond kMaxBoards get no controller; board index i belongs to device number i + 1,
    // since device numbers start at 1.
    count_ = std::min(layer_.DeviceCount(), kMaxBoards);
    boards_.reserve(count_);
    for (unsigned number = 1; number <= count_; ++number) {
        auto controller = std::make_unique<CVantrelController>(layer_, layer_.GetDevice(number),
                                                               named_, clock_, shell_);
        std::string key = BoardKey(controller->GetProductId(), controller->GetSerialNumber());
        boards_.push_back({std::move(key), std::move(controller)});
    }
    return true;
}

std::vector<std::size_t> CVantrelControllers::KeyOrder() const {
    std::vector<std::size_t> order(boards_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // A stable sort keeps two boards with the same key in index order, so the order is the same on
    // every call.
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return boards_[a].key < boards_[b].key;
    });
    return order;
}

void CVantrelControllers::Close() {
    layer_.CloseAll();  // input threads end; waiting reads return
    open_ = false;
    // Each board is deleted even when its Shutdown throws, and one failing board does not stop the
    // rest.
    for (std::size_t index : KeyOrder()) {
        try {
            boards_[index].controller->Shutdown();
        } catch (...) {
            // Closing goes on for the other boards.
        }
        boards_[index].controller.reset();
    }
    boards_.clear();
    count_ = 0;
}

bool CVantrelControllers::IsOpen() const {
    return open_;
}

unsigned CVantrelControllers::GetCount() const {
    return count_;
}

CVantrelController* CVantrelControllers::GetController(int index) const {
    // Negative, past-the-end and any index while closed (boards_ is then empty) all give null.
    if (index < 0 || static_cast<std::size_t>(index) >= boards_.size()) {
        return nullptr;
    }
    return boards_[static_cast<std::size_t>(index)].controller.get();
}

std::map<std::string, CVantrelController*> CVantrelControllers::FindByModel(int modelHigh,
                                                                            int modelLow) {
    std::map<std::string, CVantrelController*> found;
    for (std::size_t index : KeyOrder()) {
        CVantrelController* controller = boards_[index].controller.get();
        std::string model;
        // A board whose model cannot be read is skipped.
        if (!controller->GetModel(model)) {
            continue;
        }
        // Each pair of characters forms one byte: "4C5A" gives high 0x4C (76) and low 0x5A (90).
        const int high = HexDigit(model[0]) * 16 + HexDigit(model[1]);
        const int low = HexDigit(model[2]) * 16 + HexDigit(model[3]);
        if (high == modelHigh && low == modelLow) {
            // emplace keeps the first controller for a serial number; boards are visited in key
            // order, so of two boards sharing a serial the one with the smaller key is kept.
            found.emplace(controller->GetSerialNumber(), controller);
        }
    }
    return found;
}

std::map<std::string, CVantrelController*> CVantrelControllers::FindByModels(
    const std::vector<std::string>& models) {
    std::map<std::string, CVantrelController*> found;
    for (const std::string& model : models) {
        // Wrong-length or non-hex texts are skipped before FindByModel sees them.
        if (model.size() != 4 ||
            !std::all_of(model.begin(), model.end(), [](char c) { return HexDigit(c) >= 0; })) {
            continue;
        }
        const int high = HexDigit(model[0]) * 16 + HexDigit(model[1]);
        const int low = HexDigit(model[2]) * 16 + HexDigit(model[3]);
        // insert does not replace, so a serial number already found under an earlier model in the
        // list keeps that earlier entry.
        for (auto& entry : FindByModel(high, low)) {
            found.insert(entry);
        }
    }
    return found;
}

}  // namespace zrx
