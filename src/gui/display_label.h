#pragma once

#include <QLabel>
#include <memory>

#include "gui/latin_glyphs.h"

namespace kt1 {

// A one-line label whose text changes many times a second on a busy link (the timecode, the
// last command, the last tally). It paints its text from glyphs looked up once (a fixed-pitch
// font) or from texts laid out once (any other), where a plain label lays its text out anew
// at every paint. Everything else (text(), frame, palette, what a screen reader hears) is the
// label's own; a text it cannot paint so (rich text, several lines, an alignment other than
// left) it leaves to the label.
class DisplayLabel : public QLabel {
    Q_OBJECT
  public:
    explicit DisplayLabel(const QString& text, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    std::unique_ptr<QuickText> text_;
};

}  // namespace kt1
