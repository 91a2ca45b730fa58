#include "gui/data_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "engine/protocol/typed_input.h"
#include "engine/session/session.h"
#include "gui/checked_field.h"
#include "gui/qxe_button.h"
#include "gui/service_widgets.h"

namespace kt1 {
namespace {

const char* const kCheckNames[] = {"Progdata0", "progdata1", "progdata2", "progdata3"};

}  // namespace

Tdataf::Tdataf(const WindowParts& parts, QWidget* parent)
    : Kt1Window(parts, Qt::Tool | Qt::WindowStaysOnTopHint, parent), s_(parts.services) {
    setObjectName(QStringLiteral("dataf"));
    setWindowTitle(QStringLiteral("dataf"));
    auto* top = new QVBoxLayout(this);
    for (int s = 0; s < DataWindow::kSlots; ++s) {
        auto* box = new QGroupBox(QStringLiteral("Data%1").arg(s), this);
        box->setObjectName(QStringLiteral("Data%1").arg(s));
        box->installEventFilter(this);
        auto* row = new QHBoxLayout(box);
        auto* addr = new QLineEdit(box);
        addr->setObjectName(QStringLiteral("addr%1").arg(s));
        addr->setMaxLength(4);
        addr->setFixedWidth(60);
        addr->setEnabled(false);
        // An address that is not one is marked and not asked for: the slot has none until the
        // field is right again.
        connect(addr, &QLineEdit::textEdited, this, [this, s, addr](const QString& text) {
            if (showFieldProblem(addr, parseHexAddress(text.toStdString(), 4).error))
                s_.data().setAddressText(s, text.toStdString());
            else
                s_.data().clearSlot(s);
        });
        auto* check = new QCheckBox(QString::fromLatin1(s_.data().caption(s).c_str()), box);
        check->setObjectName(QString::fromLatin1(kCheckNames[s]));
        connect(check, &QCheckBox::clicked, this, [this, s] { slotEnabled(s); });
        row->addWidget(addr);
        row->addWidget(check, 1);
        frames_[static_cast<size_t>(s)] = box;
        addr_[static_cast<size_t>(s)] = addr;
        progdata_[static_cast<size_t>(s)] = check;
        if (s == 0) {
            data0_ = new QLineEdit(QStringLiteral("data0"), box);
            data0_->setObjectName(QStringLiteral("DATA0"));
            data0_->setFixedWidth(60);
            connect(data0_, &QLineEdit::textEdited, this, [this](const QString& text) {
                if (showFieldProblem(data0_, parseHexByte(text.trimmed().toStdString()).error))
                    s_.data().setDataText(text.toStdString());
            });
            datawrite_ = new QPushButton(QStringLiteral("Write"), box);
            datawrite_->setObjectName(QStringLiteral("datawrite"));
            connect(datawrite_, &QPushButton::clicked, this, [this] {
                // Only a byte typed as one is written, and only to an address typed as one.
                for (QLineEdit* f : {addr_[0], data0_}) {
                    const std::string text = f->text().trimmed().toStdString();
                    const std::string error =
                        f == data0_ ? parseHexByte(text).error : parseHexAddress(text, 4).error;
                    if (!showFieldProblem(f, error)) {
                        tellFieldProblem(f);
                        return;
                    }
                }
                s_.data().writeData(s_.output());
            });
            data0_->hide();
            datawrite_->hide();
            row->addWidget(data0_);
            row->addWidget(datawrite_);
        }
        if (s == 3) {
            eeprom_ = new QCheckBox(QStringLiteral("EEP"), box);
            eeprom_->setObjectName(QStringLiteral("eeprom"));
            connect(eeprom_, &QCheckBox::toggled, this,
                    [this](bool on) { s_.data().setEeprom(on); });
            row->addWidget(eeprom_);
        }
        top->addWidget(box);
    }
    history_ = new QLabel(this);
    history_->setAccessibleName(QStringLiteral("History"));
    history_->setObjectName(QStringLiteral("Label2"));
    history_->setMinimumWidth(260);
    top->addWidget(history_);

    auto* controls = new QHBoxLayout;
    eframe_ = serviceToggle(QStringLiteral("eframe"), QStringLiteral("Every Frame"), this);
    datarun_ = serviceToggle(QStringLiteral("datarun"), QStringLiteral("Stop/Run"), this);
    connect(eframe_, &TQxeButton::OnClick, this, [this] {
        s_.data().toggleEveryFrame();
        refresh();
    });
    connect(datarun_, &TQxeButton::OnClick, this, [this] {
        s_.data().toggleRun();
        refresh();
    });
    datalen_ = new QComboBox(this);
    datalen_->setAccessibleName(QStringLiteral("Byte count"));
    datalen_->setObjectName(QStringLiteral("DATALEN"));
    datalen_->setEditable(true);
    datalen_->lineEdit()->setAccessibleName(QStringLiteral("Byte count"));
    datalen_->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    connect(datalen_, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { s_.data().setByteCountText(text.toStdString()); });
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("Button2"));
    connect(clear, &QPushButton::clicked, this, [this] {
        s_.data().clear();
        refresh();
    });
    auto* hide = new QPushButton(QStringLiteral("Hide"), this);
    hide->setObjectName(QStringLiteral("Button1"));
    connect(hide, &QPushButton::clicked, this, &QWidget::hide);
    controls->addWidget(eframe_);
    controls->addWidget(datarun_);
    controls->addWidget(datalen_);
    controls->addWidget(clear);
    controls->addWidget(hide);
    top->addLayout(controls);

    refreshWhileSeen(true);
    modeWhileShown(FrameModes::Mode::DataPolling);
}

void Tdataf::slotEnabled(int s) {
    const bool on = progdata_[static_cast<size_t>(s)]->isChecked();
    s_.data().setEnabled(s, on);
    addr_[static_cast<size_t>(s)]->setEnabled(on);
    if (s == 0) {
        data0_->setVisible(on);
        datawrite_->setVisible(on);
    }
}

bool Tdataf::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int s = 0; s < DataWindow::kSlots; ++s) {
            if (watched == frames_[static_cast<size_t>(s)]) {
                s_.data().clearSlot(s);
                addr_[static_cast<size_t>(s)]->clear();
            }
        }
    }
    return Kt1Window::eventFilter(watched, event);
}

bool Tdataf::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        s_.data().resetByteCount();
        datalen_->setCurrentIndex(0);
        datalen_->setEditText(QStringLiteral("1"));
    }
    return Kt1Window::event(event);
}

void Tdataf::refresh() {
    const DataWindow& w = s_.data();
    if (shownRevision_ == w.revision()) return;
    shownRevision_ = w.revision();
    for (int s = 0; s < DataWindow::kSlots; ++s)
        progdata_[static_cast<size_t>(s)]->setText(QString::fromLatin1(w.caption(s).c_str()));
    history_->setText(QString::fromLatin1(w.history().c_str()));
    eframe_->setLit(w.eframe());
    datarun_->setLit(w.datarun());
}

}  // namespace kt1
