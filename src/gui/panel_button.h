#pragma once

#include <QPushButton>

#include "gui/qxe_button.h"

namespace kt1 {

// A compact push button for the control windows: as wide as its caption needs (the platform's
// minimum button width would make the compact panel four times its size), and telling which
// mouse button went down and which characters were typed while it had the focus.
class PanelButton : public QPushButton {
    Q_OBJECT
  public:
    PanelButton(const QString& caption, const QString& name, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    // Any mouse button went down; the right button does not click.
    void mouseDown(bool rightButton);
    // A character was typed while the button had the focus.
    void typed(QChar c);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A lamp: a lit bar with a frame of its own colour and width, shown while on and hidden while
// off (its place in the layout is kept). It ignores the mouse; screen readers find it as a
// lamp called `spoken`, lit while shown.
TQxeButton* barLamp(const QString& name, const QString& spoken, const QColor& fill,
                    const QColor& frame, int frameWidth, QSize size, QWidget* parent);

}  // namespace kt1
