#include "gui/view_item.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include "gui/front_window.h"
#include "gui/screen_fit.h"

namespace kt1 {

namespace {

constexpr const char* kActivated = "kt1ActivatedAt";
constexpr const char* kPlaced = "kt1Placed";

// Numbers the activations of the windows it watches: the larger number came forward later.
// One lives with each main window, as its child.
class ActivationOrder : public QObject {
  public:
    explicit ActivationOrder(QObject* parent) : QObject(parent) {}

    void watch(QWidget* window) {
        if (window->property(kActivated).isValid()) return;
        window->setProperty(kActivated, next_++);
        window->installEventFilter(this);
    }

    // The window was brought forward by the program.
    void forward(QWidget* window) { window->setProperty(kActivated, next_++); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) watched->setProperty(kActivated, next_++);
        return false;
    }

  private:
    qint64 next_ = 1;
};

ActivationOrder& orderOf(QWidget* mainWindow) {
    constexpr const char* kOrder = "kt1ActivationOrder";
    if (auto* order = mainWindow->property(kOrder).value<QObject*>())
        return *static_cast<ActivationOrder*>(order);
    auto* order = new ActivationOrder(mainWindow);
    mainWindow->setProperty(kOrder, QVariant::fromValue<QObject*>(order));
    return *order;
}

bool mayBeCovered(const QWidget* window, const QWidget* mainWindow) {
    if (staysOnTopByDesign(window)) return false;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Lifted above the windows that stay on top: one of them may have come forward since.
        for (const QWidget* other : QApplication::topLevelWidgets()) {
            if (other != window && other->isVisible() &&
                other->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
                other->frameGeometry().intersects(window->frameGeometry()))
                return true;
        }
        return false;
    }
    if (!window->frameGeometry().intersects(mainWindow->frameGeometry())) return false;
    return mainWindow->property(kActivated).toLongLong() >
           window->property(kActivated).toLongLong();
}

}  // namespace

void showOnScreen(QWidget* window, const QWidget* over) {
    QPoint at = window->pos();
    if (!window->property(kPlaced).toBool()) {
        window->setProperty(kPlaced, true);
        window->adjustSize();
        if (over) at = over->frameGeometry().center() - window->rect().center();
    }
    showFullyVisible(window, at);
    window->activateWindow();
}

void viewItemChosen(QWidget* window, QWidget* mainWindow) {
    ActivationOrder& order = orderOf(mainWindow);
    order.watch(window);
    order.watch(mainWindow);
    if (!window->isVisible()) {
        liftOpenedWindow(window);
        showOnScreen(window, mainWindow);
        order.forward(window);
    } else if (mayBeCovered(window, mainWindow)) {
        liftOpenedWindow(window);
        window->raise();
        window->activateWindow();
        order.forward(window);
    } else {
        window->hide();
    }
}

}  // namespace kt1
