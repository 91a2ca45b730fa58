#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kt1 {

// Whether two short texts are the same, compared in whole words that may overlap, with as few
// branches as the length allows: the tables and kt1dump's totals compare a name for every
// frame, and it is mostly the one they hold already.
inline bool sameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    auto word = [](std::string_view s, size_t at, auto w) {
        std::memcpy(&w, s.data() + at, sizeof w);
        return w;
    };
    auto differs = [&](size_t at) { return word(a, at, uint64_t{}) ^ word(b, at, uint64_t{}); };
    if (n >= 8 && n <= 32) {
        const size_t last = n - 8;
        return (differs(0) | differs(std::min<size_t>(8, last)) |
                differs(std::min<size_t>(16, last)) | differs(last)) == 0;
    }
    if (n > 32) {
        for (size_t i = 0; i < n - 8; i += 8) {
            if (differs(i) != 0) return false;
        }
        return differs(n - 8) == 0;
    }
    if (n >= 4) {
        return word(a, 0, uint32_t{}) == word(b, 0, uint32_t{}) &&
               word(a, n - 4, uint32_t{}) == word(b, n - 4, uint32_t{});
    }
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A table of text cells, as the views show them. It may store more rows and columns than it
// shows (a hidden overflow row, status bytes past the name column).
//
// The live tables change for every frame but are read only a few times a second, so a cell
// can also hold a small number (a byte shown as two hex digits, a hex digit, a decimal count)
// whose text is made only when someone reads the cell. value() gives the number back, so the
// tables search and compare numbers instead of texts. Writing a cell's text through the
// non-const cell() makes the text the cell's content again (value() is then -1).
class Grid {
  public:
    enum class Shown : uint8_t { Text, Hex2, HexDigit, Decimal };

    Grid(int rows, int cols, int visibleRows, int visibleCols)
        : rows_(rows),
          cols_(cols),
          visibleRows_(visibleRows),
          visibleCols_(visibleCols),
          texts_(static_cast<size_t>(rows * cols)),
          values_(static_cast<size_t>(rows * cols)) {}

    // The cell's text for writing; whatever number it held is dropped.
    std::string& cell(int row, int col) {
        Value& v = values_[index(row, col)];
        v = Value{};
        return texts_[index(row, col)];
    }
    // The cell's text, made from its number if that changed since the last read. The
    // reference stays valid until the cell is written again.
    const std::string& cell(int row, int col) const {
        const size_t i = index(row, col);
        if (values_[i].stale) render(i);
        return texts_[i];
    }

    // Makes `text` the cell's content. Names are written for every frame and are mostly the
    // ones the cell holds already: those are left in place rather than copied again.
    void setText(int row, int col, std::string_view text) {
        const size_t i = index(row, col);
        values_[i] = Value{};
        if (!sameText(texts_[i], text)) texts_[i].assign(text);
    }
    // Stores a number (0..255) shown as `shown`; its text is made when the cell is read.
    void setValue(int row, int col, int value, Shown shown) {
        values_[index(row, col)] = Value{static_cast<int16_t>(value), shown, true};
    }
    // Stores n bytes shown as two hex digits from (row, firstCol) on, as far as the row's
    // stored columns go. With onlyIfChanged a cell holding its byte already is left as it is.
    // True when a cell was written.
    bool setBytes(int row, int firstCol, const uint8_t* bytes, int n, bool onlyIfChanged) {
        n = std::min(n, cols_ - firstCol);
        Value* v = values_.data() + index(row, firstCol);
        bool written = false;
        for (int i = 0; i < n; ++i) {
            if (onlyIfChanged && v[i].number == bytes[i]) continue;
            v[i] = Value{bytes[i], Shown::Hex2, true};
            written = true;
        }
        return written;
    }
    // The number the cell holds, or -1 when it holds text.
    int value(int row, int col) const { return values_[index(row, col)].number; }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int visibleRows() const { return visibleRows_; }
    int visibleCols() const { return visibleCols_; }
    void clearAll() {
        for (auto& c : texts_) c.clear();
        for (auto& v : values_) v = Value{};
    }

  private:
    struct Value {
        int16_t number = -1;
        Shown shown = Shown::Text;
        bool stale = false;  // the text does not show the number yet
    };

    size_t index(int row, int col) const { return static_cast<size_t>(row * cols_ + col); }
    void render(size_t i) const;

    int rows_, cols_, visibleRows_, visibleCols_;
    // Made on read from values_: mutable, as reading a cell does not change what it holds.
    mutable std::vector<std::string> texts_;
    mutable std::vector<Value> values_;
};

}  // namespace kt1
