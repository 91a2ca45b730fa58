#pragma once

#include <QWidget>
#include <array>

class QLineEdit;
class QPushButton;

namespace kt1 {

class ControlCommands;

// "Define Key": the label, description and frame (hexadecimal, without checksum) of the user
// key being edited. Each activation reads the key from the file again; closing writes it back
// and the panel's keys take it at once.
class Tdefinekey : public QWidget {
    Q_OBJECT
  public:
    explicit Tdefinekey(ControlCommands& control, QWidget* parent = nullptr);

    // A right-button press on key 0 (A) to 3 (D) of the panel: edit that key.
    void editKey(int key);

    void loaddef();
    // Shows as many data fields as CMD-1's count nibble asks for.
    void showdata();
    void updatekeydata();

  signals:
    // The key was written and the keys read again.
    void saved();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The first shown byte field that holds no byte (now marked), or nullptr.
    QLineEdit* firstWrongField() const;

    ControlCommands& control_;
    QLineEdit* Caption_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* cmd1_ = nullptr;
    QLineEdit* cmd2_ = nullptr;
    std::array<QLineEdit*, 15> data_{};
};

}  // namespace kt1
