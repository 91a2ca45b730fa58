#include "gui/grid_view.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "gui/accessibility.h"

namespace kt1 {

namespace {

const QColor kCellBackground(255, 255, 255);
const QColor kStripeBackground(244, 247, 251);
const QColor kFilledBackground(255, 243, 176);
const QColor kHeaderBackground(222, 226, 232);
const QColor kHeaderText(40, 48, 64);
const QColor kCellText(0, 0, 0);
const QColor kLine(200, 204, 210);
constexpr int kPad = 3;
// Cell texts laid out and kept when the grid's font cannot draw them glyph by glyph.
constexpr size_t kTextsKept = 2048;

}  // namespace

GridView::GridView(int rows, int cols, CellReader reader, int headerRows, int headerCols,
                   QWidget* parent)
    : QAbstractScrollArea(parent),
      rows_(rows),
      reader_(std::move(reader)),
      headerRows_(headerRows),
      headerCols_(headerCols),
      shown_(static_cast<size_t>(rows * cols)) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(std::max(8.0, f.pointSizeF() - 1));
    setFont(f);
    viewport()->setFont(f);
    text_ = std::make_unique<QuickText>(f, kTextsKept);
    // Rows as close as keeps descenders clear: the tables must fit a 768-pixel screen.
    rowHeight_ = fontMetrics().height() + 2;
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(rowHeight_);
    setColumnChars(std::vector<int>(static_cast<size_t>(cols), 2));
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < cols; ++c) shown_[static_cast<size_t>(r * cols + c)] = reader_(r, c);
    exposeGrid(this);
}

void GridView::setColumnChars(const std::vector<int>& chars) {
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const size_t cols = colLeft_.empty() ? chars.size() : colLeft_.size() - 1;
    colLeft_.assign(cols + 1, 0);
    for (size_t c = 0; c < cols; ++c)
        colLeft_[c + 1] = colLeft_[c] + (c < chars.size() ? chars[c] : 2) * charWidth + 2 * kPad;
    updateGeometry();
    viewport()->update();
}

void GridView::fillWidth(int width) {
    const int extra = width - fullSize().width();
    if (extra <= 0) return;
    colLeft_.back() += extra;
    updateGeometry();
    viewport()->update();
}

QRect GridView::cellRect(int row, int col) const {
    return {colLeft_[static_cast<size_t>(col)], row * rowHeight_ - verticalScrollBar()->value(),
            colLeft_[static_cast<size_t>(col) + 1] - colLeft_[static_cast<size_t>(col)],
            rowHeight_};
}

QSize GridView::fullSize() const {
    return {colLeft_.back() + 2 * frameWidth() + 1, rows_ * rowHeight_ + 2 * frameWidth() + 1};
}

QSize GridView::minimumSizeHint() const {
    return {fullSize().width(), rowHeight_ * 3};
}

bool GridView::refresh() {
    const int cols = columnCount();
    bool any = false;
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols; ++c) {
            std::string& shown = shown_[static_cast<size_t>(r * cols + c)];
            const std::string_view now = reader_(r, c);
            if (shown == now) continue;
            shown.assign(now);
            viewport()->update(cellRect(r, c));
            any = true;
        }
    }
    // One notice per refresh, not per cell: a client reads the cells it wants when it wants.
    if (any && QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&changed);
    }
    return any;
}

int GridView::rowAt(int y) const {
    return std::clamp((y + verticalScrollBar()->value()) / rowHeight_, 0, rows_ - 1);
}

int GridView::colAt(int x) const {
    const auto it = std::upper_bound(colLeft_.begin(), colLeft_.end(), x);
    return std::clamp(static_cast<int>(it - colLeft_.begin()) - 1, 0, columnCount() - 1);
}

void GridView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const int cols = columnCount();
    const QRect used(0, -verticalScrollBar()->value(), colLeft_.back() + 1, rows_ * rowHeight_ + 1);
    for (const QRect& dirty : event->region()) {
        // Beyond the last row and column: the window's own background.
        for (const QRect& spare : QRegion(dirty).subtracted(QRegion(used)))
            p.fillRect(spare, palette().color(QPalette::Window));
        const QRect area = dirty.intersected(used);
        if (area.isEmpty()) continue;
        for (int r = rowAt(area.top()); r <= rowAt(area.bottom()); ++r) {
            for (int c = colAt(area.left()); c <= colAt(area.right()); ++c) {
                const QRect cell = cellRect(r, c);
                const bool header = r < headerRows_ || c < headerCols_;
                const std::string& text = shown_[static_cast<size_t>(r * cols + c)];
                // Every other row is tinted, to follow a row across a wide table.
                const QColor& background = header                              ? kHeaderBackground
                                           : highlightFilled_ && !text.empty() ? kFilledBackground
                                           : (r - headerRows_) % 2 == 1        ? kStripeBackground
                                                                               : kCellBackground;
                p.fillRect(cell, background);
                p.setPen(kLine);
                p.drawLine(cell.topRight(), cell.bottomRight());
                p.drawLine(cell.bottomLeft(), cell.bottomRight());
                if (text.empty()) continue;
                p.setPen(header ? kHeaderText : kCellText);
                const QRect room = cell.adjusted(kPad, 0, -1, 0);
                const QSizeF size = text_->size(text);
                const qreal top = room.top() + (room.height() - size.height()) / 2;
                // Only a text wider than its cell needs cutting at the cell's edge.
                const bool cut = size.width() > room.width();
                if (cut) {
                    p.save();
                    p.setClipRect(room);
                }
                text_->draw(p, QPointF(room.left(), top), text);
                if (cut) p.restore();
            }
        }
    }
}

void GridView::changeEvent(QEvent* event) {
    // Texts laid out in another font would draw in it.
    if (event->type() == QEvent::FontChange)
        text_ = std::make_unique<QuickText>(font(), kTextsKept);
    QAbstractScrollArea::changeEvent(event);
}

void GridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void GridView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, rows_ * rowHeight_ + 1 - viewport()->height()));
}

void GridView::scrollContentsBy(int, int) {
    viewport()->update();
}

}  // namespace kt1
