#include "gui/indicators.h"

#include <QMouseEvent>
#include <QPainter>

namespace kt1 {

ShapeLamp::ShapeLamp(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
}

void ShapeLamp::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void ShapeLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color_.darker(160), 1));
    p.setBrush(color_);
    p.drawEllipse(QRectF(1.5, 1.5, width() - 3, height() - 3));
}

PictureButton::PictureButton(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

QPixmap logoPixmap(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height);
    fill.setColorAt(0, QColor(24, 52, 120));
    fill.setColorAt(1, QColor(8, 24, 70));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0, 0, width, height), 6, 6);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(std::max(10, height * 2 / 5));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, width, height), Qt::AlignCenter, QStringLiteral("KT-1"));
    return pixmap;
}

}  // namespace kt1
