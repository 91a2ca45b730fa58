#pragma once

#include <QTimer>
#include <array>
#include <cstdint>
#include <optional>

#include "gui/kt1_window.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kt1 {

class TQxeButton;

// "dataf": four address slots of the interface's memory read in turn by the polling tick,
// slot 0's history and one-byte write, slot 3's EEPROM read. Hidden, never destroyed.
class Tdataf : public Kt1Window {
    Q_OBJECT
  public:
    explicit Tdataf(const WindowParts& parts, QWidget* parent = nullptr);
    // Shows what changed in the engine's captions, history and buttons since the last call.
    void refresh() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void slotEnabled(int slot);

    ServiceWindows& s_;
    std::array<QGroupBox*, 4> frames_{};
    std::array<QLineEdit*, 4> addr_{};
    std::array<QCheckBox*, 4> progdata_{};
    QCheckBox* eeprom_;
    QLineEdit* data0_;
    QPushButton* datawrite_;
    QLabel* history_;
    TQxeButton* eframe_;
    TQxeButton* datarun_;
    QComboBox* datalen_;
    std::optional<uint64_t> shownRevision_;
};

}  // namespace kt1
