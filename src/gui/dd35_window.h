#pragma once

#include <QTimer>

#include "gui/kt1_window.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kt1 {

class ControlCommands;

// "DD35": the clip recorder's current clip, its commands and its clip list. While shown the
// polling tick asks for the current clip and walks the lists. Hidden, never destroyed.
class TDD35F : public Kt1Window {
    Q_OBJECT
  public:
    explicit TDD35F(const WindowParts& parts, QWidget* parent = nullptr);
    void refresh() override;

  private:
    ServiceWindows& s_;
    ControlCommands& control_;
    QLabel* curclip_;
    QLabel* net_;
    QLineEdit* recClip_;
    QButtonGroup* reccam_;
    QListWidget* pblist_;
    uint64_t shownRevision_ = ~uint64_t{0};
    // The user's last move of the selection opened its clip already (a click moves it first).
    bool openedByMove_ = false;
};

}  // namespace kt1
