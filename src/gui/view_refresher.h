#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

namespace kt1 {

// Brings every view that can be seen up to date with the engine, never per frame: each view
// compares its parts' revisions and repaints only what changed. While bytes arrive the views
// are refreshed when a read comes at least kSoonMs after the last refresh (the read has woken
// the program anyway), or kLatestMs after it by the timer when no read comes: a read after a
// quiet spell shows at once, a busy link gets about 16 refreshes a second. One view may keep a
// pace of its own besides (the position display, which an engineer compares with the machine's
// own display frame by frame): it says when it next wants a tick, and gets it then, on a
// precise timer; a tick that falls near a refresh brings the refresh with it. Views whose
// state also changes without a read (a window's own buttons) are looked at every kPolledMs
// while they can be seen. Nothing runs while nothing is seen or nothing changes.
class ViewRefresher : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSoonMs = 62;
    static constexpr int kLatestMs = 66;
    // Reads of a watched link are handed over every kSoonMs and each refresh runs a moment
    // after its hand-over: the next hand-over finds a little less than kSoonMs gone.
    static constexpr int kSlackMs = 4;
    static constexpr int kPolledMs = 62;
    static constexpr int kNearMs = 20;

    explicit ViewRefresher(QObject* parent = nullptr);

    // The view is refreshed by `refresh` while `widget` can be seen (a minimised window
    // cannot). `polled`: also every kPolledMs while it can be seen, not only after reads.
    void add(QWidget* widget, std::function<void()> refresh, bool polled = false);
    // The view is refreshed no more (a window being destroyed).
    void remove(QWidget* widget);
    // The paced view: `due` says how many milliseconds until it wants its next tick (0: now; -1:
    // none), `tick` is that tick. Asked after reads and after each tick while it can be seen.
    void setPace(QWidget* widget, std::function<int()> due, std::function<void()> tick);

    // Something changed (reads were fed): refresh now or soon.
    void wake();
    // Refresh by the timer once kLatestMs have passed, unless a read comes first.
    void arm();
    // Every seen view now.
    void refreshNow();
    void stop();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct View {
        QPointer<QWidget> widget;
        std::function<void()> refresh;
        bool polled;
    };
    static bool seen(const QWidget* w);
    // The poll timer runs while a polled view can be seen.
    void updatePolling();
    // Starts the paced view's timer for its next tick, or ticks now.
    void pace();
    void tick();
    bool tickBringsRefresh() const;

    std::vector<View> views_;
    QPointer<QWidget> pacedWidget_;
    std::function<int()> due_;
    std::function<void()> tick_;
    QTimer paced_;
    QTimer soon_;
    QTimer poll_;
    QElapsedTimer since_;
    bool stopped_ = false;
};

}  // namespace kt1
