#include "gui/view_refresher.h"

#include <QEvent>

namespace kt1 {

ViewRefresher::ViewRefresher(QObject* parent) : QObject(parent) {
    soon_.setSingleShot(true);
    connect(&soon_, &QTimer::timeout, this, &ViewRefresher::refreshNow);
    paced_.setSingleShot(true);
    paced_.setTimerType(Qt::PreciseTimer);
    connect(&paced_, &QTimer::timeout, this, &ViewRefresher::tick);
    poll_.setInterval(kPolledMs);
    connect(&poll_, &QTimer::timeout, this, &ViewRefresher::refreshNow);
}

void ViewRefresher::add(QWidget* widget, std::function<void()> refresh, bool polled) {
    views_.push_back({widget, std::move(refresh), polled});
    widget->installEventFilter(this);
    updatePolling();
}

void ViewRefresher::remove(QWidget* widget) {
    std::erase_if(views_, [widget](const View& v) { return v.widget == widget; });
    widget->removeEventFilter(this);
    if (pacedWidget_ == widget) pacedWidget_ = nullptr;
    updatePolling();
}

void ViewRefresher::setPace(QWidget* widget, std::function<int()> due, std::function<void()> tick) {
    pacedWidget_ = widget;
    due_ = std::move(due);
    tick_ = std::move(tick);
}

bool ViewRefresher::seen(const QWidget* w) {
    return w && w->isVisible() && !w->isMinimized();
}

void ViewRefresher::wake() {
    if (stopped_) return;
    pace();
    if (!since_.isValid() || since_.elapsed() >= kSoonMs - kSlackMs) {
        refreshNow();
    } else if (!soon_.isActive() && !tickBringsRefresh()) {
        soon_.start(static_cast<int>(kLatestMs - since_.elapsed()));
    }
}

bool ViewRefresher::tickBringsRefresh() const {
    // A tick refreshes once kSoonMs - kNearMs have passed: one that comes by kLatestMs +
    // kNearMs saves a wake-up of its own.
    return paced_.isActive() && since_.isValid() &&
           since_.elapsed() + paced_.remainingTime() <= kLatestMs + kNearMs;
}

void ViewRefresher::arm() {
    if (!soon_.isActive() && !stopped_) soon_.start(kLatestMs);
}

void ViewRefresher::pace() {
    if (stopped_ || !due_ || !seen(pacedWidget_)) return;
    const int ms = due_();
    if (ms < 0) {
        paced_.stop();
    } else if (ms == 0) {
        paced_.start(0);  // from the event loop: a tick may feed reads, which wake this again
    } else if (!paced_.isActive() || paced_.remainingTime() > ms) {
        paced_.start(ms);
    }
}

void ViewRefresher::tick() {
    if (stopped_ || !seen(pacedWidget_)) return;
    // A refresh due within kNearMs comes with this tick: one wake-up, one paint.
    tick_();
    if (since_.isValid() && since_.elapsed() >= kSoonMs - kNearMs) refreshNow();
    pace();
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
    paced_.stop();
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
