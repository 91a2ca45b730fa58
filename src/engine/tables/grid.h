#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt1 {

// A table of text cells, as the views show them. It may store more rows and columns than it
// shows (a hidden overflow row, status bytes past the name column).
class Grid {
  public:
    Grid(int rows, int cols, int visibleRows, int visibleCols)
        : rows_(rows),
          cols_(cols),
          visibleRows_(visibleRows),
          visibleCols_(visibleCols),
          cells_(static_cast<size_t>(rows * cols)) {}

    std::string& cell(int row, int col) { return cells_[index(row, col)]; }
    const std::string& cell(int row, int col) const { return cells_[index(row, col)]; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int visibleRows() const { return visibleRows_; }
    int visibleCols() const { return visibleCols_; }
    void clearAll() {
        for (auto& c : cells_) c.clear();
    }

  private:
    size_t index(int row, int col) const { return static_cast<size_t>(row * cols_ + col); }
    int rows_, cols_, visibleRows_, visibleCols_;
    std::vector<std::string> cells_;
};

}  // namespace kt1
