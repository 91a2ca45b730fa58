#pragma once

#include <QWidget>

#include "engine/base/frame_modes.h"

namespace kt1 {

class Analyser;
class ControlCommands;
class ServiceWindows;
class Session;
class ViewRefresher;
class WindowCommands;

// What kt1 hands each of its windows: the session it shows (read only), what it may do to the
// decoder, controller mode and the service windows, and the refresher that repaints it.
struct WindowParts {
    const Session& session;
    WindowCommands& commands;
    ControlCommands& control;
    ServiceWindows& services;
    ViewRefresher& refresher;
};

// The base of kt1's windows: its session, its entry in the refresher and the frame modes its
// being shown turns on, all taken back when it is destroyed.
class Kt1Window : public QWidget {
    Q_OBJECT
  public:
    ~Kt1Window() override;

    // Shows what changed in the engine since the last call.
    virtual void refresh() {}

  protected:
    Kt1Window(const WindowParts& parts, Qt::WindowFlags flags, QWidget* parent = nullptr);

    const Session& session() const { return session_; }
    const Analyser& analyser() const;
    WindowCommands& commands() const { return commands_; }
    // refresh() is called after reads while the window can be seen; `polled`: also every
    // little while without reads, for what its own controls change.
    void refreshWhileSeen(bool polled = false);
    // While the window is shown, by the program or the user, the frame path runs in `mode`.
    // Minimising is not hiding: a minimised window keeps its mode.
    void modeWhileShown(FrameModes::Mode mode);

  private:
    const Session& session_;
    WindowCommands& commands_;
    ViewRefresher& refresher_;
};

}  // namespace kt1
