#include "cockpit/panel_view.h"

#include <algorithm>

namespace zrx {
namespace cockpit {

namespace {

// The digit columns a panel shows and where a gap goes between them.
struct Layout {
    int first;   // column
    int count;   // columns; 0: up to the last lit one
    int groups;  // a gap after every that many digits (0: none)
};

Layout LayoutOf(const std::string& kind) {
    if (kind == "radio") {
        return {0, 10, 5};  // the active frequency, then the standby one
    }
    if (kind == "transponder") {
        return {1, 6, 4};  // the code, then the two lighting digits
    }
    return {0, 0, 0};
}

std::string LightName(const std::string& kind, int led) {
    if (kind == "radio" && led == 81) {
        return "panel light";
    }
    if (kind == "transponder" && led >= 1 && led <= 4) {
        return "legend " + std::to_string(led);
    }
    return "LED " + std::to_string(led);
}

}  // namespace

std::vector<std::string> DrawSegments(const std::vector<std::uint8_t>& digits, int groups) {
    std::vector<std::string> lines(3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (groups > 0 && i > 0 && i % static_cast<std::size_t>(groups) == 0) {
            for (std::string& line : lines) {
                line += "    ";
            }
        }
        auto on = [&](int segment) { return (digits[i] >> segment) & 1; };
        lines[0] += std::string(" ") + (on(0) ? '_' : ' ') + "  ";
        lines[1] +=
            std::string() + (on(5) ? '|' : ' ') + (on(6) ? '_' : ' ') + (on(1) ? '|' : ' ') + ' ';
        lines[2] += std::string() + (on(4) ? '|' : ' ') + (on(3) ? '_' : ' ') +
                    (on(2) ? '|' : ' ') + (on(7) ? '.' : ' ');
    }
    for (std::string& line : lines) {
        line.erase(line.find_last_not_of(' ') + 1);
    }
    return lines;
}

PanelView::PanelView(std::FILE* out, bool color) : out_(out), color_(color) {}

void PanelView::Line(const std::string& text) {
    std::fprintf(out_, "%s\n", text.c_str());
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
    face.present = board.Present(1);
    if (!face.present) {
        return face;
    }
    const Layout layout = LayoutOf(hosted.kind);
    int columns = layout.count;
    if (columns == 0) {
        for (int column = 0; column < 32; ++column) {
            if (board.ColumnSegments(column) != 0) {
                columns = column + 1;
            }
        }
    }
    for (int column = layout.first; column < layout.first + columns; ++column) {
        face.digits.push_back(board.ColumnSegments(column));
    }
    // Every other lit LED is a light of its own.
    for (int led = 1; led <= 256; ++led) {
        const int column = (led - 1) / 8;
        if ((column < layout.first || column >= layout.first + columns) && board.Led(led)) {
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
    watched.drawn = face;
}

void PanelView::Draw(const Cockpit::HostedBoard& hosted, const Face& face) {
    std::string heading = "panel " + hosted.serial + " (" + hosted.kind + ")";
    if (!face.present) {
        Line(heading + ": pulled out");
        return;
    }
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
    for (const std::string& line : DrawSegments(face.digits, LayoutOf(hosted.kind).groups)) {
        Line("    " + line);
    }
}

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
