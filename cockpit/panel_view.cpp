/*
 * Turns the hosted boards' LEDs into text for a person watching. Read takes a board's digit
 * segment codes and its other lit LEDs into a Face. Poll keeps a Watched record per serial and
 * draws a face only after it has changed, held still for kSettleMs and waited kRedrawMs since the
 * last drawing. Show turns a run of identify-pattern frames into one line, and Draw prints a
 * heading and three segment rows built by DrawSegments. Flush draws whatever still differs at the
 * end.
 */
#include "cockpit/panel_view.h"

#include <algorithm>

#include "cockpit/panel_faces.h"

namespace zrx {
namespace cockpit {

namespace {

// Uses the name from the kind's face, else a number: LED 98 on a multi radio is "COM1", and LED 5
// on a radio is "LED 5".
std::string LightName(const std::string& kind, int led) {
    const PanelFace* face = FaceOf(kind);
    if (face) {
        auto name = face->lightNames.find(led);
        if (name != face->lightNames.end()) {
            return name->second;
        }
    }
    return "LED " + std::to_string(led);
}

// An unknown kind gives no sizes, so its digits are drawn without gaps; a radio gives {5, 5}.
std::vector<int> GroupSizes(const std::string& kind) {
    std::vector<int> sizes;
    if (const PanelFace* face = FaceOf(kind)) {
        for (const PanelFace::Group& group : face->digitGroups) {
            sizes.push_back(group.count);
        }
    }
    return sizes;
}

}  // namespace

// Turns an every-N gap into a list of sizes. 7 digits with groups 3 give {3, 3, 3}, and the size
// past the last digit has no effect. groups 0 or less gives an empty list and no gaps.
std::vector<std::string> DrawSegments(const std::vector<std::uint8_t>& digits, int groups) {
    std::vector<int> sizes;
    for (std::size_t i = 0; groups > 0 && i < digits.size();
         i += static_cast<std::size_t>(groups)) {
        sizes.push_back(groups);
    }
    return DrawSegments(digits, sizes);
}

std::vector<std::string> DrawSegments(const std::vector<std::uint8_t>& digits,
                                      const std::vector<int>& groupSizes) {
    std::vector<std::string> lines(3);
    std::size_t group = 0;
    // With no sizes the first gap would fall at digits.size(), which the loop never reaches.
    std::size_t groupEnd = groupSizes.empty() ? digits.size() : groupSizes[0];
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A gap of four spaces goes before the digit that starts the next group, but only while
        // sizes remain. With {5, 5} and 12 digits, digit 5 gets a gap and digits 10 and 11 follow
        // digit 9 with none.
        if (i > 0 && i == groupEnd && group + 1 < groupSizes.size()) {
            ++group;
            groupEnd += static_cast<std::size_t>(groupSizes[group]);
            for (std::string& line : lines) {
                line += "    ";
            }
        }
        // Each digit is four characters wide. The top row draws a, the middle f, g and b, the
        // bottom e, d, c and the dot. 0x3F (a to f) draws " _ ", "| |" and "|_|".
        auto on = [&](int segment) { return (digits[i] >> segment) & 1; };
        lines[0] += std::string(" ") + (on(0) ? '_' : ' ') + "  ";
        lines[1] +=
            std::string() + (on(5) ? '|' : ' ') + (on(6) ? '_' : ' ') + (on(1) ? '|' : ' ') + ' ';
        lines[2] += std::string() + (on(4) ? '|' : ' ') + (on(3) ? '_' : ' ') +
                    (on(2) ? '|' : ' ') + (on(7) ? '.' : ' ');
    }
    for (std::string& line : lines) {
        // For a row of only spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // row becomes empty.
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return lines;
}

PanelView::PanelView(std::FILE* out, bool color) : out_(out), color_(color) {}

void PanelView::Line(const std::string& text) {
    std::fprintf(out_, "%s\n", text.c_str());
    // Flushed on each line so the view keeps up even when standard output is a pipe.
    std::fflush(out_);
}

void PanelView::Story(const std::string& text) {
    Line("  sim | " + text);
}

void PanelView::Narrate(const std::string& text) {
    Line(color_ ? "\033[1m" + text + "\033[0m" : "== " + text);
}

PanelView::Face PanelView::Read(const Cockpit::HostedBoard& hosted) {
    Face face;
    const VirtualBoard& board = *hosted.board;
    // An absent board's face has present false and nothing else, so it never equals a face read
    // from a present board.
    face.present = board.Present(1);
    if (!face.present) {
        return face;
    }
    // A panel of a known kind shows its digit columns and its other LEDs as lights; any
    // other board shows every column up to the last lit one.
    if (const PanelFace* layout = FaceOf(hosted.kind)) {
        for (const PanelFace::Group& group : layout->digitGroups) {
            for (int column = group.firstColumn; column < group.firstColumn + group.count;
                 ++column) {
                face.digits.push_back(board.ColumnSegments(column));
            }
        }
        // LEDs are numbered from 1 with eight to a column, so LED 98 is in column (98 - 1) / 8 =
        // 12. The multi radio's groups leave that column out, so the LED is listed as a light.
        for (int led = 1; led <= 256; ++led) {
            if (!layout->IsDigitColumn((led - 1) / 8) && board.Led(led)) {
                face.lights.push_back(led);
            }
        }
        return face;
    }
    // Only column 3 lit gives columns 4, so digits 0 to 3 are drawn and lights are looked for from
    // LED 33.
    int columns = 0;
    for (int column = 0; column < 32; ++column) {
        if (board.ColumnSegments(column) != 0) {
            columns = column + 1;
        }
    }
    for (int column = 0; column < columns; ++column) {
        face.digits.push_back(board.ColumnSegments(column));
    }
    for (int led = columns * 8 + 1; led <= 256; ++led) {
        if (board.Led(led)) {
            face.lights.push_back(led);
        }
    }
    return face;
}

bool PanelView::PatternFrame(const Face& face) {
    if (!face.present || face.digits.empty()) {
        return false;
    }
    std::uint8_t first = face.digits.front();
    // Exactly one bit below 0x40 is set, meaning one of segments a to f. 0x01 on every digit is a
    // pattern frame; 0x40 (g) or a dot is not.
    bool single = first != 0 && (first & (first - 1)) == 0 && first < 0x40;
    return single && std::all_of(face.digits.begin(), face.digits.end(),
                                 [first](std::uint8_t digit) { return digit == first; });
}

void PanelView::Show(const Cockpit::HostedBoard& hosted, Watched& watched, const Face& face) {
    bool pattern = PatternFrame(face);
    // The pattern's frames are told once, not drawn one after the other.
    if (pattern && !watched.inPattern) {
        Line("panel " + hosted.serial + " (" + hosted.kind + "): flashes its identify pattern");
    } else if (!pattern) {
        Draw(hosted, face);
    }
    watched.inPattern = pattern;
    // drawn is updated even when nothing was printed, so later pattern frames do not count as
    // changes still waiting to be drawn.
    watched.drawn = face;
}

void PanelView::Draw(const Cockpit::HostedBoard& hosted, const Face& face) {
    std::string heading = "panel " + hosted.serial + " (" + hosted.kind + ")";
    if (!face.present) {
        Line(heading + ": pulled out");
        return;
    }
    // No digits also counts as blank, so such a face shows only its heading.
    bool blank = std::all_of(face.digits.begin(), face.digits.end(),
                             [](std::uint8_t digit) { return digit == 0; });
    std::string lights;
    for (int led : face.lights) {
        lights += (lights.empty() ? "" : ", ") + LightName(hosted.kind, led);
    }
    heading += blank ? ": dark" : ":";
    if (!lights.empty()) {
        heading += "   lit: " + lights;
    }
    Line(color_ ? "\033[1m" + heading + "\033[0m" : heading);
    if (blank) {
        return;
    }
    for (const std::string& line : DrawSegments(face.digits, GroupSizes(hosted.kind))) {
        Line("    " + line);
    }
}

// Suppose a face changes at 100 ms. The poll at 140 draws it (40 ≥ kSettleMs). A change at 200 has
// settled by 240 but waits until 290, which is drawnAt plus kRedrawMs.
void PanelView::Poll(const std::vector<Cockpit::HostedBoard>& boards, std::uint64_t nowMs) {
    for (const Cockpit::HostedBoard& hosted : boards) {
        Face face = Read(hosted);
        auto found = watched_.find(hosted.serial);
        if (found == watched_.end()) {
            // Known as it is when first seen: drawn only once it changes.
            Watched fresh;
            fresh.drawn = face;
            fresh.pending = face;
            fresh.pendingSince = nowMs;
            watched_.emplace(hosted.serial, fresh);
            continue;
        }
        Watched& watched = found->second;
        // Any change restarts the settle time, so a panel rewriting its rows one after another is
        // drawn only once it stops.
        if (face != watched.pending) {
            watched.pending = face;
            watched.pendingSince = nowMs;
        }
        if (watched.pending != watched.drawn && nowMs - watched.pendingSince >= kSettleMs &&
            (!watched.everDrawn || nowMs - watched.drawnAt >= kRedrawMs)) {
            Show(hosted, watched, watched.pending);
            watched.everDrawn = true;
            watched.drawnAt = nowMs;
        }
    }
}

// Skips the settle time and the redraw limit. A board Poll never saw has no Watched entry and is
// not drawn.
void PanelView::Flush(const std::vector<Cockpit::HostedBoard>& boards) {
    for (const Cockpit::HostedBoard& hosted : boards) {
        auto found = watched_.find(hosted.serial);
        Face face = Read(hosted);
        if (found != watched_.end() && face != found->second.drawn) {
            Show(hosted, found->second, face);
            found->second.pending = face;
        }
    }
}

}  // namespace cockpit
}  // namespace zrx
