#include "gui/view_refresher.h"

#include <QEvent>

namespace kt1 {

ViewRefresher::ViewRefresher(QObject* parent) : QObject(parent) {
    soon_.setSingleShot(true);
    connect(&soon_, &QTimer::timeout, this, &ViewRefresher::refreshNow);
    poll_.setInterval(kSoonMs);
    connect(&poll_, &QTimer::timeout, this, &ViewRefresher::refreshNow);
}

void ViewRefresher::add(QWidget* widget, std::function<void()> refresh, bool polled) {
    views_.push_back({widget, std::move(refresh), polled});
    widget->installEventFilter(this);
    updatePolling();
}

bool ViewRefresher::seen(const QWidget* w) {
    return w && w->isVisible() && !w->isMinimized();
}

void ViewRefresher::wake() {
    if (stopped_) return;
    if (!since_.isValid() || since_.elapsed() >= kSoonMs - kSlackMs) {
        refreshNow();
    } else if (!soon_.isActive()) {
        soon_.start(static_cast<int>(kLatestMs - since_.elapsed()));
    }
}

void ViewRefresher::arm() {
    if (!soon_.isActive() && !stopped_) soon_.start(kLatestMs);
}

void ViewRefresher::refreshNow() {
    soon_.stop();
    since_.start();
    if (stopped_) return;
    for (size_t i = 0; i < views_.size(); ++i) {
        if (seen(views_[i].widget)) views_[i].refresh();
    }
}

void ViewRefresher::stop() {
    stopped_ = true;
    soon_.stop();
    poll_.stop();
}

bool ViewRefresher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
            // A view that comes into sight shows the engine's state at once.
            for (const View& v : views_) {
                if (v.widget == watched && !stopped_) v.refresh();
            }
            updatePolling();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            updatePolling();
            break;
        default:
            break;
    }
    return false;
}

void ViewRefresher::updatePolling() {
    bool any = false;
    for (const View& v : views_) any = any || (v.polled && seen(v.widget));
    if (any && !poll_.isActive() && !stopped_) poll_.start();
    if (!any) poll_.stop();
}

}  // namespace kt1
