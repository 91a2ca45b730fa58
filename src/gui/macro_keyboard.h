#pragma once

#include <array>

#include "gui/kt1_window.h"

namespace kt1 {

class ControlCommands;
class MacroLamps;
class TQxeButton;

// "Macro Keyboard": sixteen keys that press the machine's macro keypad, each under a lamp of
// the machine's macro tally. A small resizable tool window that stays on top; hidden, never
// destroyed. The lamps keep their state while it is hidden.
class TMacroF : public Kt1Window {
    Q_OBJECT
  public:
    TMacroF(const WindowParts& parts, const MacroLamps& lamps, QWidget* parent = nullptr);

    // Shows the lamps as the last tally set them.
    void refresh() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    ControlCommands& control_;
    const MacroLamps& lamps_;
    std::array<TQxeButton*, 16> leds_{};
};

}  // namespace kt1
