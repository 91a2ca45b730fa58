#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

#include "gui/kt1_window.h"

class QDoubleSpinBox;
class QLabel;
class QTableWidget;
class QTimer;

namespace kt1 {

// Reply times as bars: one per millisecond up to 30 ms, the last one holds the rest; the
// deadline is drawn as a red line.
class ReplyHistogram : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBars = 31;
    explicit ReplyHistogram(QWidget* parent = nullptr);
    void setCounts(const std::array<int64_t, kBars>& counts, double deadlineMs);
    QSize sizeHint() const override { return {360, 120}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<int64_t, kBars> counts_{};
    double deadlineMs_ = 9;
};

// The "Timing" window: reply times per command kind, the deadline, how precise the stamps
// are, the controller's own rules, its polling rhythm, timecode continuity and line errors,
// with a histogram of reply times.
class TimingWindow : public Kt1Window {
    Q_OBJECT
  public:
    explicit TimingWindow(const WindowParts& parts, QWidget* parent = nullptr);
    // Rereads the analyser when its figures moved.
    void refresh() override;

  private:
    QTableWidget* table_ = nullptr;
    QDoubleSpinBox* deadline_ = nullptr;
    QLabel* precision_ = nullptr;
    QLabel* rules_ = nullptr;
    QLabel* polling_ = nullptr;
    QLabel* continuity_ = nullptr;
    QLabel* lineErrors_ = nullptr;
    ReplyHistogram* histogram_ = nullptr;
    uint64_t seen_ = ~uint64_t{0};
};

}  // namespace kt1
