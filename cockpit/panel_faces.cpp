#include "cockpit/panel_faces.h"

namespace zrx {
namespace cockpit {

namespace {

// The radio panel: the active frequency, then the standby one; LED 81 is the panel light.
const PanelFace kRadioFace = {{{0, 5}, {5, 5}}, {{81, "panel light"}}};

// The multi radio panel: the active and the standby display, the two lighting digits, and
// one indicator per channel between them (LEDs 98 to 103, column 12).
const PanelFace kMultiRadioFace = {{{0, 6}, {6, 6}, {13, 2}},
                                   {{98, "COM1"},
                                    {99, "COM2"},
                                    {100, "channel 5"},
                                    {101, "channel 6"},
                                    {102, "channel 7"},
                                    {103, "channel 8"}}};

}  // namespace

bool PanelFace::IsDigitColumn(int column) const {
    for (const Group& group : digitGroups) {
        if (column >= group.firstColumn && column < group.firstColumn + group.count) {
            return true;
        }
    }
    return false;
}

const PanelFace* FaceOf(const std::string& kind) {
    if (kind == "radio") {
        return &kRadioFace;
    }
    if (kind == "multiradio") {
        return &kMultiRadioFace;
    }
    return nullptr;
}

}  // namespace cockpit
}  // namespace zrx
