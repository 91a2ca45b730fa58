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
// quiet spell shows at once, a busy link gets 15 to 16 refreshes a second and no read waits
// longer than kLatestMs to be shown. (Painting is most of what kt1 costs on a busy link; at
// 25 a second it cost half as much again.) Views whose state
// also changes without a read (a window's own buttons) are looked at every kSoonMs while they
// can be seen. Nothing runs while nothing is seen or nothing changes.
class ViewRefresher : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSoonMs = 62;
    static constexpr int kLatestMs = 66;
    // Reads of a watched link are handed over every kSoonMs and each refresh runs a moment
    // after its hand-over: the next hand-over finds a little less than kSoonMs gone.
    static constexpr int kSlackMs = 4;

    explicit ViewRefresher(QObject* parent = nullptr);

    // The view is refreshed by `refresh` while `widget` can be seen (a minimised window
    // cannot). `polled`: also every kSoonMs while it can be seen, not only after reads.
    void add(QWidget* widget, std::function<void()> refresh, bool polled = false);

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

    std::vector<View> views_;
    QTimer soon_;
    QTimer poll_;
    QElapsedTimer since_;
    bool stopped_ = false;
};

}  // namespace kt1
