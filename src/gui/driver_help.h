#pragma once

#include <QWidget>

namespace kt1 {

// "Install KT-2 Driver" on Linux: there is nothing to install, since the adapter's USB serial
// driver is part of the kernel; what a user may lack is the right to open serial ports. The
// window says so and copies the command that grants it.
class TDriverHelp : public QWidget {
    Q_OBJECT
  public:
    explicit TDriverHelp(QWidget* parent = nullptr);
    // The command the copy button puts on the clipboard.
    static QString command();
};

}  // namespace kt1
