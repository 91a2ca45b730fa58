#include "gui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kt1 {

QRect fitInside(const QRect& wanted, const QRect& area) {
    if (area.isEmpty()) return wanted;
    QRect r(wanted.topLeft(), QSize(std::min(wanted.width(), area.width()),
                                    std::min(wanted.height(), area.height())));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
    return r;
}

void showFullyVisible(QWidget* window, const QPoint& preferred) {
    const QScreen* screen = QGuiApplication::screenAt(preferred);
    if (!screen) screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // The frame is known only once the window has been shown; its size is close enough.
    const QRect frame = window->frameGeometry();
    const QSize extra = frame.size() - window->size();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect placed = fitInside(QRect(preferred, frame.size()), area);
    window->resize(placed.size() - extra);
    window->move(placed.topLeft());
    window->show();
    window->raise();
    // Now the frame is known: move once more if it made the window stick out.
    const QRect shown = window->frameGeometry();
    const QRect fitted = fitInside(shown, area);
    if (fitted.topLeft() != shown.topLeft()) window->move(fitted.topLeft());
}

}  // namespace kt1
