#include "gui/grid_view.h"

#include <QFontDatabase>
#include <QHeaderView>

namespace kt1 {

namespace {

const QColor kHeaderBackground(222, 226, 232);
const QColor kHeaderText(40, 48, 64);

}  // namespace

GridModel::GridModel(int rows, int cols, CellReader reader, int headerRows, int headerCols,
                     QObject* parent)
    : QAbstractTableModel(parent),
      rows_(rows),
      cols_(cols),
      reader_(std::move(reader)),
      headerRows_(headerRows),
      headerCols_(headerCols),
      shown_(static_cast<size_t>(rows * cols)) {
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) shown_[static_cast<size_t>(r * cols_ + c)] = reader_(r, c);
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const bool header = index.row() < headerRows_ || index.column() < headerCols_;
    switch (role) {
        case Qt::DisplayRole: {
            const std::string_view text = reader_(index.row(), index.column());
            return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        }
        case Qt::BackgroundRole:
            return header ? QVariant(kHeaderBackground) : QVariant();
        case Qt::ForegroundRole:
            return header ? QVariant(kHeaderText) : QVariant();
        default:
            return {};
    }
}

bool GridModel::refresh() {
    bool any = false;
    for (int r = 0; r < rows_; ++r) {
        int first = -1, last = -1;
        for (int c = 0; c < cols_; ++c) {
            std::string& shown = shown_[static_cast<size_t>(r * cols_ + c)];
            const std::string_view now = reader_(r, c);
            if (shown == now) continue;
            shown.assign(now);
            if (first < 0) first = c;
            last = c;
        }
        if (first >= 0) {
            any = true;
            emit dataChanged(index(r, first), index(r, last), {Qt::DisplayRole});
        }
    }
    return any;
}

GridView::GridView(GridModel* model, QWidget* parent) : QTableView(parent), model_(model) {
    model->setParent(this);
    setModel(model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(std::max(8.0, f.pointSizeF() - 1));
    setFont(f);
    const int rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(rowHeight);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(8);
}

void GridView::setColumnChars(const std::vector<int>& chars) {
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (size_t c = 0; c < chars.size() && static_cast<int>(c) < model_->columnCount(); ++c)
        setColumnWidth(static_cast<int>(c), chars[c] * charWidth + 8);
    updateGeometry();
}

QSize GridView::fullSize() const {
    int w = 2 * frameWidth();
    for (int c = 0; c < model_->columnCount(); ++c) w += columnWidth(c);
    int h = 2 * frameWidth();
    for (int r = 0; r < model_->rowCount(); ++r) h += rowHeight(r);
    return {w + 1, h + 1};
}

QSize GridView::minimumSizeHint() const {
    return {fullSize().width(), rowHeight(0) * 3};
}

}  // namespace kt1
