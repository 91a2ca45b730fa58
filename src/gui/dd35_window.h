#pragma once

#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kt1 {

class Analyser;
class ControlCommands;
class ServiceWindows;
class ViewRefresher;

// "DD35": the clip recorder's current clip, its commands and its clip list. While shown the
// polling tick asks for the current clip and walks the lists. Hidden, never destroyed.
class TDD35F : public QWidget {
    Q_OBJECT
  public:
    TDD35F(ServiceWindows& services, Analyser& analyser, ControlCommands& control,
           ViewRefresher& refresher, QWidget* parent = nullptr);
    void refresh();

  private:
    ServiceWindows& s_;
    Analyser& a_;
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
