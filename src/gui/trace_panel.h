#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;

namespace kt1 {

class Analyser;
class TraceCommands;

// The trace buttons of the main window with their red "on" bars: Trace All, the command trace,
// the two edit buttons and the protocol file. The bars show the engine's trace state.
class TracePanel : public QWidget {
    Q_OBJECT
  public:
    TracePanel(const Analyser& analyser, TraceCommands& traces, QWidget* parent = nullptr);

    void TraceallClick();
    void TraceClick();
    void EditallClick();
    void editcmdClick();
    void ProtocolClick();

    // Shows or hides the bars as the traces stand (Trace All may stop by itself).
    void refresh();

  private:
    const Analyser& a_;
    TraceCommands& traces_;
    QWidget* ledta_ = nullptr;
    QWidget* ledt_ = nullptr;
    // "Trigger armed" with the message it waits for, or "Trigger fired" with how often and when.
    QLabel* triggerState_ = nullptr;
    // The trigger's firings when it was armed, and the last count and time seen.
    std::optional<uint64_t> armedFirings_;
    uint64_t seenFirings_ = 0;
    QString lastFired_;
};

}  // namespace kt1
