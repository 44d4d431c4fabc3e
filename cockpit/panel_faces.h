// How the panels lay out their LED matrix for a person watching: which columns are digits,
// drawn in groups, and what the single lights are called.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zrx {
namespace cockpit {

struct PanelFace {
    struct Group {
        int firstColumn;  // 0-based
        int count;
    };
    std::vector<Group> digitGroups;
    std::map<int, std::string> lightNames;  // by LED number

    bool IsDigitColumn(int column) const;
};

// The layout of a kind of board, or null for a kind drawn column by column.
const PanelFace* FaceOf(const std::string& kind);

}  // namespace cockpit
}  // namespace zrx
