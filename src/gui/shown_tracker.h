#pragma once

#include <QObject>

#include "engine/base/frame_modes.h"

class QWidget;

namespace kt1 {

class WindowCommands;

// Turns a frame mode on while a window is shown by the program or the user and off when it is
// hidden. Minimising is not hiding: a minimised window keeps its mode.
class ShownTracker : public QObject {
    Q_OBJECT
  public:
    ShownTracker(QWidget* window, WindowCommands& commands, FrameModes::Mode mode);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    WindowCommands& commands_;
    FrameModes::Mode mode_;
};

}  // namespace kt1
