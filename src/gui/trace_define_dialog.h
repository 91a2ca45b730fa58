#pragma once

#include <QDialog>

class QLineEdit;

namespace kt1 {

class Analyser;

// "Define Trace Parameters": the trigger message's two bytes and the trace length. Created
// once; its fields keep their last values. Closing it, whichever way, hands the fields to
// the trigger.
class TTraceDefinef : public QDialog {
    Q_OBJECT
  public:
    TTraceDefinef(Analyser& analyser, QWidget* parent = nullptr);

    void BitBtn1Click() { hide(); }
    // Hands the fields as they stand to the trigger.
    void storeFields();

  protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    Analyser& analyser_;
    QLineEdit* cmd1_ = nullptr;
    QLineEdit* cmd2_ = nullptr;
    QLineEdit* pretrace_ = nullptr;
    QLineEdit* tracelength_ = nullptr;
};

}  // namespace kt1
