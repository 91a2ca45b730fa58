#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>
#include <array>

namespace kt1 {

// The colour set of a lit button: fill, ring and text for each of the four light levels, and
// the disabled fill and ring.
class TQXColors : public QObject {
    Q_OBJECT
  public:
    enum Index {
        Fill_Off,
        Fill_Dim1,
        Fill_Dim2,
        Fill_Lit,
        Ring_Off,
        Ring_Dim1,
        Ring_Dim2,
        Ring_Lit,
        Text_Off,
        Text_Dim1,
        Text_Dim2,
        Text_Lit,
        Fill_Disabled,
        Ring_Disabled,
    };
    static constexpr int kCount = 14;

    explicit TQXColors(QObject* parent = nullptr);

    QColor color(int index) const { return colors_[static_cast<size_t>(index)]; }
    // Fires OnChange unless the colour is already this one.
    void setColor(int index, const QColor& color);

  signals:
    void OnChange();

  private:
    std::array<QColor, kCount> colors_;
};

enum TQxeCornerStyle { qxcSquare, qxcRound };

// The light levels, 0 off to 3 lit.
using TQXLitState = int;

// A push button that draws itself: a filled (rounded) rectangle with a coloured ring and a
// centred caption, in one of four light levels. Used as a lamp and as a button. A click fires
// on release wherever the pointer is; writing Timedout during a press cancels the click and
// fires OnRightClick instead, which is how an owner implements a long press. It takes the focus
// and Space presses it as the left mouse button does. Screen readers and AT-SPI see a push
// button named by its caption (see accessibility.h to make it a toggle or a lamp).
class TQxeButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int CornerStyle READ cornerStyle WRITE setCornerStyle)
    Q_PROPERTY(int CornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(bool Lit READ lit WRITE setLit)
    Q_PROPERTY(int LitState READ litState WRITE setLitState)
    Q_PROPERTY(int RingWidth READ ringWidth WRITE setRingWidth)
    Q_PROPERTY(bool Clear READ clear WRITE setClear)
    Q_PROPERTY(bool Timedout READ timedout WRITE setTimedout)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(bool TabStop READ tabStop WRITE setTabStop)
  public:
    explicit TQxeButton(QWidget* parent = nullptr);
    TQxeButton(const QString& caption, QWidget* parent = nullptr);

    TQxeCornerStyle cornerStyle() const { return cornerStyle_; }
    void setCornerStyle(int style);
    int cornerRadius() const { return cornerDiameter_ / 2; }
    void setCornerRadius(int radius);
    bool lit() const { return lit_; }
    void setLit(bool lit);
    TQXLitState litState() const { return litState_; }
    void setLitState(TQXLitState level);
    int ringWidth() const { return ringWidth_; }
    void setRingWidth(int width);
    bool clear() const { return clear_; }
    void setClear(bool clear);
    // True while the button is held down. Writing it during a press releases the button
    // without a click and fires OnRightClick.
    bool timedout() const { return held_; }
    void setTimedout(bool);
    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    bool tabStop() const { return focusPolicy() != Qt::NoFocus; }
    void setTabStop(bool on);

    TQXColors& Colors() { return colors_; }
    const TQXColors& Colors() const { return colors_; }
    // The colour the caption is drawn in; kept while disabled.
    QColor textColor() const { return textColor_; }

    QSize sizeHint() const override { return {80, 20}; }

  signals:
    void OnClick();
    void OnRightClick();
    void OnUpdTimer(kt1::TQxeButton* sender, bool depressed);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void press(Qt::MouseButtons buttons);
    void release();

    TQXColors colors_;
    QString caption_;
    QColor textColor_;
    TQxeCornerStyle cornerStyle_ = qxcRound;
    int cornerDiameter_ = 4;
    int ringWidth_ = 1;
    TQXLitState litState_ = 0;
    Qt::MouseButtons pressedButtons_;
    bool lit_ = false;
    bool clear_ = false;
    bool held_ = false;
    bool keyHeld_ = false;  // held by Space rather than the mouse
};

}  // namespace kt1
