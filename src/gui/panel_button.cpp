#include "gui/panel_button.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "gui/accessibility.h"

namespace kt1 {

PanelButton::PanelButton(const QString& caption, const QString& name, QWidget* parent)
    : QPushButton(caption, parent) {
    setObjectName(name);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize PanelButton::sizeHint() const {
    QString shown = text();
    shown.remove(QLatin1Char('&'));
    const int w = fontMetrics().horizontalAdvance(shown.isEmpty() ? QStringLiteral("M") : shown);
    return {w + 12, fontMetrics().height() + 8};
}

void PanelButton::mousePressEvent(QMouseEvent* event) {
    const bool right = event->button() == Qt::RightButton;
    emit mouseDown(right);
    if (right) {
        // Not a click; left unaccepted so that the right button still brings a context menu.
        event->ignore();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void PanelButton::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (!text.isEmpty()) emit typed(text.at(0));
    QPushButton::keyPressEvent(event);
}

TQxeButton* barLamp(const QString& name, const QString& spoken, const QColor& fill,
                    const QColor& frame, int frameWidth, QSize size, QWidget* parent) {
    auto* lamp = new TQxeButton(parent);
    lamp->setObjectName(name);
    exposeControl(lamp, ControlKind::Lamp, spoken, [lamp] { return !lamp->isHidden(); });
    lamp->setCornerStyle(qxcSquare);
    lamp->Colors().setColor(TQXColors::Fill_Lit, fill);
    lamp->Colors().setColor(TQXColors::Ring_Lit, frame);
    lamp->setRingWidth(frameWidth);
    lamp->setLit(true);
    lamp->setTabStop(false);
    lamp->setAttribute(Qt::WA_TransparentForMouseEvents);
    lamp->setFixedSize(size);
    QSizePolicy policy = lamp->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    lamp->setSizePolicy(policy);
    lamp->hide();
    return lamp;
}

}  // namespace kt1
