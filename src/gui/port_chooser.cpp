#include "gui/port_chooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kt1 {

PortChooser::PortChooser(const QList<SerialPortChoice>& ports, QWidget* parent)
    : QDialog(parent), ports_(ports) {
    setObjectName(QStringLiteral("SelectPort"));
    setWindowTitle(QStringLiteral("Select Port"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The configured serial port is not valid.")));
    layout->addWidget(new QLabel(QStringLiteral("Please choose another port.")));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ports"));
    list_->setAccessibleName(QStringLiteral("Serial ports"));
    for (const SerialPortChoice& p : ports_) list_->addItem(p.label());
    if (!ports_.isEmpty()) list_->setCurrentRow(0);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

int PortChooser::chosen() const {
    const int row = list_->currentRow();
    return row >= 0 && row < ports_.size() ? ports_[row].number : 0;
}

}  // namespace kt1
