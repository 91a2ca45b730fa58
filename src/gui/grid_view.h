#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/latin_glyphs.h"

namespace kt1 {

// A compact, read-only grid of text cells that the engine owns, like the analyser's string
// grids. It keeps a copy of what it last showed, so that refresh() repaints only the cells that
// changed: a busy link costs a few small repaints per refresh, never a whole table. Screen
// readers and AT-SPI clients see it as a table whose cells read the engine's texts on demand.
class GridView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    using CellReader = std::function<std::string_view(int row, int col)>;

    // The first headerRows rows and headerCols columns are drawn as headers.
    GridView(int rows, int cols, CellReader reader, int headerRows, int headerCols,
             QWidget* parent = nullptr);

    // Column widths in characters of the grid's font.
    void setColumnChars(const std::vector<int>& chars);
    // Widens the last column so that the grid is this wide (frame included).
    void fillWidth(int width);
    // Cells that show a text get a tint of their own, so that what is set stands out.
    void setHighlightFilled(bool on) { highlightFilled_ = on; }
    // Compares every cell with what is shown and repaints the changed ones; true when any
    // changed.
    bool refresh();

    int rowCount() const { return rows_; }
    int columnCount() const { return static_cast<int>(colLeft_.size()) - 1; }
    int headerRows() const { return headerRows_; }
    int headerCols() const { return headerCols_; }
    // The text the cell shows (as of the last refresh).
    const std::string& cellText(int row, int col) const {
        return shown_[static_cast<size_t>(row * columnCount() + col)];
    }
    // The cell's text as the engine holds it now, whether shown yet or not.
    std::string_view liveText(int row, int col) const { return reader_(row, col); }
    // The rectangle of a cell in the viewport's coordinates.
    QRect cellRect(int row, int col) const;
    // The size that shows every row and column without scrolling.
    QSize fullSize() const;
    QSize sizeHint() const override { return fullSize(); }
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

  private:
    void updateScrollRange();
    int rowAt(int y) const;
    int colAt(int x) const;

    int rows_;
    CellReader reader_;
    int headerRows_;
    int headerCols_;
    int rowHeight_ = 18;
    bool highlightFilled_ = false;
    std::vector<int> colLeft_;  // left edge of each column, and the right edge of the last
    std::vector<std::string> shown_;
    // Cell texts drawn without laying each one out anew.
    std::unique_ptr<QuickText> text_;
};

}  // namespace kt1
