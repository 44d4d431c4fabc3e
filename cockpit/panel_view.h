// The panel view: what zrx-sim shows a person watching the cockpit instead of its record.
// Every hosted board's digits drawn as seven-segment digits whenever they change and have
// held still for a moment (a panel rewrites its rows one report at a time), its lit lights,
// and the simulator's story: connections, events sent and what they change, texts, menus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cockpit/commands.h"

namespace zrx {
namespace cockpit {

// The three text lines that draw digits from their segment codes (bit 0 = segment a ...
// bit 6 = g, bit 7 = the decimal point); `groups` puts a gap after every that many digits
// (0: none).
std::vector<std::string> DrawSegments(const std::vector<std::uint8_t>& digits, int groups);
// The same with a gap after each group of the given sizes, in order.
std::vector<std::string> DrawSegments(const std::vector<std::uint8_t>& digits,
                                      const std::vector<int>& groupSizes);

class PanelView {
  public:
    // A board's face must hold still this long before it is drawn, and is drawn at most
    // this often.
    static constexpr std::uint64_t kSettleMs = 40;
    static constexpr std::uint64_t kRedrawMs = 150;

    // `color`: bold headings with terminal escapes.
    PanelView(std::FILE* out, bool color);

    void Story(const std::string& text);
    void Narrate(const std::string& text);
    // Looks at every board; draws those whose face changed and has settled.
    void Poll(const std::vector<Cockpit::HostedBoard>& boards, std::uint64_t nowMs);
    // Draws every face that differs from its last drawing, settled or not (at the end).
    void Flush(const std::vector<Cockpit::HostedBoard>& boards);

  private:
    struct Face {
        bool present = true;
        std::vector<std::uint8_t> digits;
        std::vector<int> lights;  // lit LEDs outside the digits, by number
        bool operator==(const Face& other) const {
            return present == other.present && digits == other.digits && lights == other.lights;
        }
        bool operator!=(const Face& other) const { return !(*this == other); }
    };
    struct Watched {
        Face drawn;
        bool everDrawn = false;
        bool inPattern = false;  // the last face drawn was a frame of the identify pattern
        Face pending;
        std::uint64_t pendingSince = 0;
        std::uint64_t drawnAt = 0;
    };

    static Face Read(const Cockpit::HostedBoard& hosted);
    // A frame of the pattern a panel flashes to be recognised: one and the same single
    // outer segment on every digit.
    static bool PatternFrame(const Face& face);
    void Show(const Cockpit::HostedBoard& hosted, Watched& watched, const Face& face);
    void Draw(const Cockpit::HostedBoard& hosted, const Face& face);
    void Line(const std::string& text);

    std::FILE* out_;
    bool color_;
    std::map<std::string, Watched> watched_;
};

}  // namespace cockpit
}  // namespace zrx
