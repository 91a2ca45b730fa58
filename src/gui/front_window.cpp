#include "gui/front_window.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

namespace kt1 {

QWidget* frontWindow(QWidget* fallback) {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && !(active->windowType() == Qt::Popup)) return active;
    return fallback;
}

void liftAboveStayOnTop(QWidget* dialog) {
    bool onTopShown = false;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w != dialog && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            onTopShown = true;
    }
    if (dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTopShown)
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint, onTopShown);
}

namespace {
constexpr const char* kOwnOnTop = "kt1StaysOnTop";
}  // namespace

bool staysOnTopByDesign(const QWidget* window) {
    const QVariant own = window->property(kOwnOnTop);
    return own.isValid() ? own.toBool() : window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void liftOpenedWindow(QWidget* window) {
    if (!window->property(kOwnOnTop).isValid())
        window->setProperty(kOwnOnTop, window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    if (window->property(kOwnOnTop).toBool()) return;
    // Changing the flag makes a new native window, hidden: a shown one is shown again.
    const bool shown = window->isVisible();
    liftAboveStayOnTop(window);
    if (shown && !window->isVisible()) window->show();
}

}  // namespace kt1
