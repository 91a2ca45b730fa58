#include "gui/qxe_button.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "gui/accessibility.h"

namespace kt1 {

namespace {

constexpr QRgb kSilver = qRgb(192, 192, 192);
constexpr QRgb kGrey = qRgb(128, 128, 128);
constexpr QRgb kBlack = qRgb(0, 0, 0);

// Tells screen readers and AT-SPI clients that follow the control, and nobody else.
void notifyAccessible(QWidget* control, QAccessible::Event type) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(control, type);
    QAccessible::updateAccessibility(&event);
}

void notifyLitChanged(QWidget* control) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

constexpr std::array<QRgb, TQXColors::kCount> kDefaultColors{
    kSilver, kSilver, kSilver, kSilver,  // fills
    kBlack,  kBlack,  kBlack,  kBlack,   // rings
    kBlack,  kBlack,  kBlack,  kBlack,   // texts
    kSilver, kGrey,                      // disabled fill and ring
};

}  // namespace

TQXColors::TQXColors(QObject* parent) : QObject(parent) {
    for (size_t i = 0; i < colors_.size(); ++i) colors_[i] = QColor(kDefaultColors[i]);
}

void TQXColors::setColor(int index, const QColor& color) {
    if (index < 0 || index >= kCount) return;
    QColor& slot = colors_[static_cast<size_t>(index)];
    if (slot == color) return;
    slot = color;
    emit OnChange();
}

TQxeButton::TQxeButton(QWidget* parent) : QWidget(parent), textColor_(Qt::black) {
    resize(80, 20);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&colors_, &TQXColors::OnChange, this, qOverload<>(&QWidget::update));
    exposeControl(this, ControlKind::Button);
}

TQxeButton::TQxeButton(const QString& caption, QWidget* parent) : TQxeButton(parent) {
    caption_ = caption;
}

void TQxeButton::setCornerStyle(int style) {
    cornerStyle_ = style == qxcSquare ? qxcSquare : qxcRound;
    update();
}

void TQxeButton::setCornerRadius(int radius) {
    cornerDiameter_ = 2 * (radius & 0xFFFF);
    update();
}

void TQxeButton::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    litState_ = lit ? 3 : 0;
    update();
    notifyLitChanged(this);
}

void TQxeButton::setLitState(TQXLitState level) {
    if (level < 0 || level > 3 || level == litState_) return;
    litState_ = level;
    if (level != 0 && !lit_) {
        lit_ = true;
        notifyLitChanged(this);
    }
    update();
}

void TQxeButton::setRingWidth(int width) {
    if (width < 0 || width > 3 || width == ringWidth_) return;
    ringWidth_ = width;
    update();
}

void TQxeButton::setClear(bool clear) {
    if (clear == clear_) return;
    clear_ = clear;
    update();
}

void TQxeButton::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
    notifyAccessible(this, QAccessible::NameChanged);
}

void TQxeButton::setTabStop(bool on) {
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void TQxeButton::setTimedout(bool) {
    if (!held_) return;
    held_ = false;
    keyHeld_ = false;
    update();
    emit OnRightClick();
}

void TQxeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF whole(0, 0, width(), height());
    if (clear_) {
        const QWidget* parent = parentWidget();
        const QColor background = parent ? parent->palette().color(parent->backgroundRole())
                                         : palette().color(backgroundRole());
        p.fillRect(whole, background);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const int penWidth = ringWidth_ + (held_ ? 2 : 0);
    QColor fill, ring;
    if (isEnabled()) {
        fill = colors_.color(TQXColors::Fill_Off + litState_);
        ring = colors_.color(TQXColors::Ring_Off + litState_);
        textColor_ = colors_.color(TQXColors::Text_Off + litState_);
    } else {
        fill = colors_.color(TQXColors::Fill_Disabled);
        ring = colors_.color(TQXColors::Ring_Disabled);
    }
    if (ringWidth_ == 0) ring = fill;

    const qreal inset = penWidth / 2.0;
    const QRectF body = whole.adjusted(inset, inset, -inset, -inset);
    const qreal radius = cornerDiameter_ / 2.0;
    p.setBrush(fill);
    if (penWidth > 0)
        p.setPen(QPen(ring, penWidth, Qt::SolidLine));
    else
        p.setPen(Qt::NoPen);
    if (cornerStyle_ == qxcRound)
        p.drawRoundedRect(body, radius, radius);
    else
        p.drawRect(body);

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(textColor_, 1, Qt::DotLine));
        p.drawRoundedRect(whole.adjusted(2.5, 2.5, -2.5, -2.5), radius, radius);
    }

    const int clip = tabStop() ? 4 : 2;
    p.setPen(textColor_);
    p.setFont(font());
    p.setClipRect(rect().adjusted(clip, clip, -clip, -clip));
    p.drawText(rect(), Qt::AlignCenter, caption_);
}

void TQxeButton::press(Qt::MouseButtons buttons) {
    pressedButtons_ = buttons;
    held_ = true;
    update();
    emit OnUpdTimer(this, true);
}

void TQxeButton::release() {
    keyHeld_ = false;
    if (!held_) return;
    held_ = false;
    update();
    if (pressedButtons_ & Qt::RightButton) emit OnRightClick();
    if (pressedButtons_ & Qt::LeftButton) emit OnClick();
    emit OnUpdTimer(this, false);
}

void TQxeButton::mousePressEvent(QMouseEvent* event) {
    press(event->buttons() | event->button());
}

void TQxeButton::mouseReleaseEvent(QMouseEvent*) {
    release();
}

void TQxeButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit OnClick();
        return;
    }
    // Space presses the button like the left mouse button, and releasing it clicks.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (!event->isAutoRepeat() && !held_) {
            keyHeld_ = true;
            press(Qt::LeftButton);
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TQxeButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && keyHeld_) {
        release();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TQxeButton::focusInEvent(QFocusEvent* event) {
    if (tabStop()) update();
    QWidget::focusInEvent(event);
}

void TQxeButton::focusOutEvent(QFocusEvent* event) {
    // Space held while the focus moves away: the press is dropped without a click.
    if (keyHeld_ && held_) {
        keyHeld_ = false;
        held_ = false;
        update();
        emit OnUpdTimer(this, false);
    }
    if (tabStop()) update();
    QWidget::focusOutEvent(event);
}

void TQxeButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

}  // namespace kt1
