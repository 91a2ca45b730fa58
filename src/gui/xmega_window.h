#pragma once

#include <QTimer>
#include <array>

#include "gui/kt1_window.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace kt1 {

// "Xmega": variables of the interface's XMega read by name from its symbol map, relative to a
// block's base or at an absolute address. Hidden, never destroyed.
class TXmegaf : public Kt1Window {
    Q_OBJECT
  public:
    explicit TXmegaf(const WindowParts& parts, QWidget* parent = nullptr);
    // Shows the fields as the engine holds them.
    void refresh() override;

  protected:
    bool event(QEvent* event) override;

  private:
    ServiceWindows& s_;
    QComboBox* s9rmb_;
    QLineEdit* s9rmbaaddr_;
    QComboBox* s9param_;
    std::array<QLabel*, 3> labels_{};
    QLineEdit* vmcn_;
    QLabel* label8_;
    QLineEdit* absaddr_;
    QLineEdit* edit1_;
    std::array<QLabel*, 3> absLabels_{};
};

}  // namespace kt1
