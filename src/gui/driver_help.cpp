#include "gui/driver_help.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "transport/serial_ports.h"

namespace kt1 {

namespace {

constexpr const char* kExplanation =
    "<p>The KT-1 and KT-2 interfaces connect through a USB serial adapter. Its driver is part "
    "of the Linux kernel (the usbserial drivers such as ftdi_sio and cp210x): when the adapter "
    "is plugged in it appears as /dev/ttyUSB0 (COM1 in kt1), /dev/ttyUSB1 (COM2) and so on. "
    "Nothing needs installing.</p>"
    "<p>What a user usually lacks is the right to open serial ports. They belong to the group "
    "<b>dialout</b>; add yourself with the command below, then log out and in again (or run "
    "<tt>newgrp dialout</tt> in a terminal).</p>"
    "<p>On a system without that group, a udev rule gives the ports to your own group, for "
    "example in <tt>/etc/udev/rules.d/70-kt1.rules</tt>:<br>"
    "<tt>SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\", GROUP=\"plugdev\", MODE=\"0660\"</tt><br>"
    "then <tt>sudo udevadm control --reload</tt> and plug the adapter in again.</p>";

}  // namespace

QString TDriverHelp::command() {
    return QString::fromLatin1(kDialoutCommand);
}

TDriverHelp::TDriverHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("DriverHelp"));
    setWindowTitle(QStringLiteral("Install KT-2 Driver"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromLatin1(kExplanation), this);
    text->setObjectName(QStringLiteral("explanation"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);

    auto* row = new QHBoxLayout;
    auto* line = new QLineEdit(command(), this);
    line->setObjectName(QStringLiteral("command"));
    line->setReadOnly(true);
    line->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(line, 1);
    auto* copy = new QPushButton(QStringLiteral("&Copy Command"), this);
    copy->setObjectName(QStringLiteral("CopyCommand"));
    row->addWidget(copy);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::hide);
    connect(copy, &QPushButton::clicked, this, [copy] {
        QGuiApplication::clipboard()->setText(command());
        copy->setText(QStringLiteral("Copied"));
    });
    setMinimumWidth(520);
    adjustSize();
}

}  // namespace kt1
