#include "gui/display_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace kt1 {

namespace {
// Texts laid out and kept when the label's font cannot draw them glyph by glyph.
constexpr size_t kTextsKept = 256;
}  // namespace

DisplayLabel::DisplayLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

void DisplayLabel::changeEvent(QEvent* event) {
    // Texts laid out in another font would draw in it.
    if (event->type() == QEvent::FontChange) text_.reset();
    QLabel::changeEvent(event);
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
    p.setPen(
        palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    if (!text_) text_ = std::make_unique<QuickText>(font(), kTextsKept);
    const QSizeF size = text_->size(QStringView(shown));
    text_->draw(p, QPointF(room.left(), room.top() + (room.height() - size.height()) / 2),
                QStringView(shown));
}

}  // namespace kt1
