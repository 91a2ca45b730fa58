#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

namespace kt1 {

// A small filled circle whose colour tells a state (the connection indicator).
class ShapeLamp : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
  public:
    explicit ShapeLamp(QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_ = Qt::gray;
};

// A picture that acts as a link when clicked.
class PictureButton : public QLabel {
    Q_OBJECT
  public:
    explicit PictureButton(QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Our logo: "KT-1" in white on dark blue, at any size.
QPixmap logoPixmap(int width, int height);

}  // namespace kt1
