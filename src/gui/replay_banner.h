#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace kt1 {

class CaptureControl;

// The banner that says the tables show a replayed capture, not a live link: the file, the
// capture's time reached and how much of it has been read, paused or not, and once it is over
// that it ended and how. Hidden until a replay starts. The status line says one thing at a
// time: while the banner shows, the label it `replaces` (the live link's state) does not.
class ReplayBanner : public QLabel {
    Q_OBJECT
  public:
    explicit ReplayBanner(const CaptureControl& captures, QWidget* replaces = nullptr,
                          QWidget* parent = nullptr);

    void refresh();

  private:
    void ended(const QString& note);
    void showInstead();

    const CaptureControl& captures_;
    QPointer<QWidget> replaces_;
    QTimer tick_;
};

}  // namespace kt1
