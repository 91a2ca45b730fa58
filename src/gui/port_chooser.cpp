#include "gui/port_chooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kt1 {

PortChooser::PortChooser(const QList<SerialPortChoice>& ports, const QString& problem,
                         QWidget* parent)
    : QDialog(parent), ports_(ports) {
    setObjectName(QStringLiteral("SelectPort"));
    setWindowTitle(QStringLiteral("Select Port"));
    auto* layout = new QVBoxLayout(this);
    if (!problem.isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("The configured serial port is not valid.")));
        auto* reason = new QLabel(problem);
        reason->setObjectName(QStringLiteral("problem"));
        reason->setWordWrap(true);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(reason);
    }
    layout->addWidget(new QLabel(ports_.isEmpty()
                                     ? QStringLiteral("No serial port was found on this machine.")
                                     : QStringLiteral("Please choose another port.")));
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
    setMinimumWidth(420);
}

int PortChooser::chosen() const {
    const int row = list_->currentRow();
    return row >= 0 && row < ports_.size() ? ports_[row].number : 0;
}

}  // namespace kt1
