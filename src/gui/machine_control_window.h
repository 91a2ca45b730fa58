#pragma once

#include <QWidget>
#include <array>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QLineEdit;
class QMenu;
class QMenuBar;

namespace kt1 {

class ControlCommands;
struct FixedButton;
class PanelButton;
class TQxeButton;

// "Machine Control": transport, locate, presets, track arming with tally lamps, jog, ramps,
// the user keys and the menus that steer the polling. A tool window that stays on top; it is
// hidden, never destroyed. Every button fills the transmit buffer and sends through the
// controller; the window never touches a link.
class TControl : public QWidget {
    Q_OBJECT
  public:
    enum class Size { Compact, Medium, Full };

    explicit TControl(ControlCommands& control, QWidget* parent = nullptr);

    // "&Cmds" shows the panel this way: compact, "&More", key A hidden.
    void showCompact();
    Size panelSize() const { return size_; }

    void MoreClick();
    void MoreRightClick();
    // Shows what the engine holds: caption, lamps, key captions, the timecode entry.
    void refresh();
    void settally();

  signals:
    // The "200 mSec" item set the polling timer's interval.
    void timerIntervalChanged(int ms);
    // A right-button press on user key 0 (A) to 3 (D): edit it.
    void editKey(int key);
    // The close box hid the window (DTR goes off).
    void closedByBox();
    // The Track Arm submenu or a track-arm button changed the format.
    void trackArmTypeChanged();
    // Shown or hidden (not by minimising); hiding it hides the macro keyboard too.
    void visibilityChanged(bool shown);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildMenus(QMenuBar* bar);
    QWidget* buildCompactBlock();
    QWidget* buildKeysBlock();
    QWidget* buildArmBlock();
    QWidget* buildLowerBlock();
    // A button that sends one fixed frame, with its hint; those that carry the entry's
    // timecode send only a valid one.
    PanelButton* fixedButtonOf(const FixedButton& b, QWidget* block);
    void setSize(Size size);
    void loadKeys();

    ControlCommands& control_;
    Size size_ = Size::Compact;
    QLineEdit* Loc1_ = nullptr;
    PanelButton* More_ = nullptr;
    std::array<PanelButton*, 4> keys_{};
    QCheckBox* cmdx2_ = nullptr;
    QWidget* keysBlock_ = nullptr;
    QWidget* armBlock_ = nullptr;
    QWidget* lowerBlock_ = nullptr;
    std::vector<TQxeButton*> armLamps_;
    QMenu* jogMenu_ = nullptr;
    std::array<QAction*, 4> trackArmItems_{};
};

}  // namespace kt1
