#pragma once

#include <QWidget>

namespace kt1 {

// "About": a frameless window above the others, centred on the screen, with the program's
// name, version and legal notice. Its "OK" runs the main window's title step.
class TSplashScr : public QWidget {
    Q_OBJECT
  public:
    explicit TSplashScr(QWidget* parent = nullptr);

    // The product name, or "No Name!" when the version record has none.
    static QString applicationName();
    // "v" and the file version, or "No Version!".
    static QString versionText();

    void centre();

  signals:
    void okClicked();

  protected:
    // A frameless window draws its own edge.
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kt1
