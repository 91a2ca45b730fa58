#pragma once

#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>

#include "gui/kt1_window.h"

class QButtonGroup;
class QGroupBox;
class QLabel;

namespace kt1 {

class TQxeButton;

// "QX Position + Tally + Status ": the interface's combined report for one machine, its 32
// status lamps with the GQ or ZM family's labels, and the "On" poll. Hidden, never destroyed.
class TStatusf : public Kt1Window {
    Q_OBJECT
  public:
    explicit TStatusf(const WindowParts& parts, QWidget* parent = nullptr);

    // The View menu's two items: GQ labels (tag 0) or ZM labels (tag 1), then shown if hidden
    // and hidden if shown.
    void openFromMenu(int tag);
    // Shows what changed in the engine's fields since the last call.
    void refresh() override;

  private:
    void applyLabelSet(bool gqSet);

    ServiceWindows& s_;
    QLabel* position_;
    QLabel* tally2_;
    QLabel* se_;
    QLabel* id_;
    QLabel* stat210_;
    TQxeButton* gqqx_;
    TQxeButton* son_;
    QGroupBox* mcn_;
    QButtonGroup* mcnItems_;
    std::array<std::array<TQxeButton*, 8>, 4> lamps_{};
    std::array<std::array<QLabel*, 8>, 4> labels_{};
    std::optional<uint64_t> shownRevision_;
    std::optional<bool> shownLabelSet_;  // the GQ set (true) or the ZM set
};

}  // namespace kt1
