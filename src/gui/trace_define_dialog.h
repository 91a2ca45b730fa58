#pragma once

#include <QDialog>

class QLineEdit;

namespace kt1 {

class Analyser;
class TraceCommands;

// "Define Trace Parameters": the trigger message's two bytes and the trace length. Created
// once; its fields keep their last values. Closing it, whichever way, hands the fields to
// the trigger.
class TTraceDefinef : public QDialog {
    Q_OBJECT
  public:
    TTraceDefinef(const Analyser& analyser, TraceCommands& traces, QWidget* parent = nullptr);

    // "OK": closes the dialog once every field holds what it asks for.
    void BitBtn1Click();
    // Hands the fields as they stand to the trigger; nothing while one of them is wrong.
    void storeFields();
    void reject() override;

  protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Marks the field when its text is not what it asks for; true when it is wrong.
    bool fieldProblem(QLineEdit* e) const;
    QLineEdit* firstWrongField() const;

    const Analyser& analyser_;
    TraceCommands& traces_;
    QLineEdit* cmd1_ = nullptr;
    QLineEdit* cmd2_ = nullptr;
    QLineEdit* pretrace_ = nullptr;
    QLineEdit* tracelength_ = nullptr;
};

}  // namespace kt1
