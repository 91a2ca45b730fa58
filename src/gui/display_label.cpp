#include "gui/display_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace kt1 {

DisplayLabel::DisplayLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

void DisplayLabel::changeEvent(QEvent* event) {
    // Texts laid out in another font would draw in it.
    if (event->type() == QEvent::FontChange) {
        glyphs_.reset();
        laidOut_.clear();
    }
    QLabel::changeEvent(event);
}

const QStaticText& DisplayLabel::laidOut(const QString& text) {
    auto found = laidOut_.find(text);
    if (found != laidOut_.end()) return found->second;
    // Bounded: texts that are never seen again do not pile up.
    if (laidOut_.size() >= 256) laidOut_.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), font());
    return laidOut_.emplace(text, std::move(laid)).first->second;
}

void DisplayLabel::paintEvent(QPaintEvent* event) {
    const QString& shown = text();
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) &
        (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    if (horizontal != Qt::AlignLeft || shown.contains(QLatin1Char('\n')) ||
        textFormat() != Qt::PlainText || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    // Where the label itself puts its text: inside the margin, and the indent from the left
    // (half an 'x' when it has a frame and no indent of its own).
    QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indentBy = indent();
    if (indentBy < 0 && frameWidth() > 0)
        indentBy = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (indentBy > 0) room.setLeft(room.left() + indentBy);
    p.setClipRect(room);
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled,
                             foregroundRole()));
    const QFontMetrics metrics = fontMetrics();
    const qreal top = room.top() + (room.height() - metrics.height()) / 2.0;
    if (!glyphs_) glyphs_ = std::make_unique<LatinGlyphs>(font());
    if (glyphs_->draw(p, QPointF(room.left(), top + metrics.ascent()), QStringView(shown)))
        return;
    p.drawStaticText(QPointF(room.left(), top), laidOut(shown));
}

}  // namespace kt1
