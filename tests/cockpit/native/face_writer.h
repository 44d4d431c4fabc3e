// Faces for the panel view's tests: segment codes of a text, and a writer that puts columns
// onto a virtual board through its special-mode interface, one LED row at a time, as a panel
// program does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/segment_font.h"
#include "virtual/virtual_board.h"

namespace zrx {
namespace cockpit {

inline std::vector<std::uint8_t> Codes(const std::string& text) {
    std::vector<std::uint8_t> codes;
    for (char c : text) {
        if (c == '.' && !codes.empty()) {
            codes.back() |= 0x80;
        } else {
            codes.push_back(SegmentCode(c));
        }
    }
    return codes;
}

class FaceWriter {
  public:
    explicit FaceWriter(VirtualBoard& board) : connection_(board.Connect(1)) {
        unsigned char enable[8] = {0x14, 0x01};
        connection_->WriteReport(enable, sizeof enable, 1000);
    }
    void Write(const std::vector<std::uint8_t>& columns) {
        for (int row = 0; row < 8; ++row) {
            unsigned char report[8] = {0x15, static_cast<unsigned char>(row)};
            for (std::size_t column = 0; column < columns.size(); ++column) {
                if ((columns[column] >> row) & 1) {
                    report[2 + column / 8] |= static_cast<unsigned char>(1u << (column % 8));
                }
            }
            connection_->WriteReport(report, sizeof report, 1000);
        }
    }

  private:
    std::unique_ptr<HidConnection> connection_;
};

}  // namespace cockpit
}  // namespace zrx
