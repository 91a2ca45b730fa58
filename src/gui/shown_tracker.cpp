#include "gui/shown_tracker.h"

#include <QEvent>
#include <QWidget>

#include "engine/app/window_commands.h"

namespace kt1 {

ShownTracker::ShownTracker(QWidget* window, WindowCommands& commands, FrameModes::Mode mode)
    : QObject(window), commands_(commands), mode_(mode) {
    window->installEventFilter(this);
}

bool ShownTracker::eventFilter(QObject* watched, QEvent* event) {
    (void)watched;
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && !event->spontaneous())
        commands_.setMode(mode_, type == QEvent::Show);
    return false;
}

}  // namespace kt1
