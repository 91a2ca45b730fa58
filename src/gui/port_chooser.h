#pragma once

#include <QDialog>

#include "transport/serial_ports.h"

class QListWidget;

namespace kt1 {

// "Select Port": offered when the configured serial port cannot be opened.
class PortChooser : public QDialog {
    Q_OBJECT
  public:
    // `problem` says which port failed and why; empty when the user asked to choose.
    PortChooser(const QList<SerialPortChoice>& ports, const QString& problem,
                QWidget* parent = nullptr);
    explicit PortChooser(const QList<SerialPortChoice>& ports, QWidget* parent = nullptr)
        : PortChooser(ports, QString(), parent) {}
    // The number of the highlighted port; 0 when the list is empty.
    int chosen() const;

  private:
    QList<SerialPortChoice> ports_;
    QListWidget* list_;
};

}  // namespace kt1
