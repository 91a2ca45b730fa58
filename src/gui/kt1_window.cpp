#include "gui/kt1_window.h"

#include "engine/session/session.h"
#include "gui/shown_tracker.h"
#include "gui/view_refresher.h"

namespace kt1 {

Kt1Window::Kt1Window(const WindowParts& parts, Qt::WindowFlags flags, QWidget* parent)
    : QWidget(parent, flags),
      session_(parts.session),
      commands_(parts.commands),
      refresher_(parts.refresher) {}

Kt1Window::~Kt1Window() {
    refresher_.remove(this);
}

const Analyser& Kt1Window::analyser() const {
    return session_.analyser();
}

void Kt1Window::refreshWhileSeen(bool polled) {
    refresher_.add(
        this, [this] { refresh(); }, polled);
}

void Kt1Window::modeWhileShown(FrameModes::Mode mode) {
    new ShownTracker(this, commands_, mode);
}

}  // namespace kt1
