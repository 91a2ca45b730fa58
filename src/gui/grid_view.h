#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kt1 {

// Shows a grid of text cells that the engine owns. The model keeps a copy of what it last
// showed, so that refresh() repaints only the cells that changed.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using CellReader = std::function<std::string_view(int row, int col)>;

    // The first headerRows rows and headerCols columns are drawn as headers.
    GridModel(int rows, int cols, CellReader reader, int headerRows, int headerCols,
              QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Compares every cell with what is shown and reports the changed ones to the view;
    // true when any changed.
    bool refresh();
    std::string_view cell(int row, int col) const { return reader_(row, col); }

  private:
    int rows_;
    int cols_;
    CellReader reader_;
    int headerRows_;
    int headerCols_;
    std::vector<std::string> shown_;
};

// A compact, read-only grid of fixed-pitch cells, like the analyser's string grids.
class GridView : public QTableView {
    Q_OBJECT
  public:
    GridView(GridModel* model, QWidget* parent = nullptr);
    GridModel* gridModel() const { return model_; }
    // Column widths in characters of the grid's font.
    void setColumnChars(const std::vector<int>& chars);
    // The size that shows every row and column without scrolling.
    QSize fullSize() const;
    QSize sizeHint() const override { return fullSize(); }
    QSize minimumSizeHint() const override;
    std::string_view cellText(int row, int col) const { return model_->cell(row, col); }

  private:
    GridModel* model_;
};

}  // namespace kt1
