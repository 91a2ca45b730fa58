#include "gui/trace_define_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/app/analyser.h"
#include "engine/app/window_commands.h"
#include "engine/protocol/typed_input.h"
#include "engine/trace/trigger.h"
#include "gui/checked_field.h"

namespace kt1 {

namespace {

// Masked fields as the trigger reads them: two hexadecimal digits for a byte, three digits
// for a number. Unfilled positions are blanks.
QLineEdit* field(const char* name, const char* mask, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setInputMask(QString::fromLatin1(mask));
    e->setMaximumWidth(60);
    return e;
}

std::string padded(const QLineEdit* e, int width) {
    QString text = e->text();
    while (text.size() < width) text += QLatin1Char(' ');
    return text.toStdString();
}

}  // namespace

TTraceDefinef::TTraceDefinef(const Analyser& analyser, TraceCommands& traces, QWidget* parent)
    : QDialog(parent), analyser_(analyser), traces_(traces) {
    setObjectName(QStringLiteral("TTraceDefinef"));
    setWindowTitle(QStringLiteral("Define Trace Parameters"));
    auto* heading = new QLabel(QStringLiteral("Define Trace Trigger"), this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    cmd1_ = field("cmd1", "HH", this);
    cmd2_ = field("cmd2", "HH", this);
    pretrace_ = field("pretrace", "999", this);
    tracelength_ = field("tracelength", "999", this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Cmd 1"), cmd1_);
    form->addRow(QStringLiteral("Cmd 2"), cmd2_);
    form->addRow(QStringLiteral("Pre-trace"), pretrace_);
    form->addRow(QStringLiteral("Trace Length"), tracelength_);
    auto* box = new QVBoxLayout(this);
    box->addWidget(heading);
    box->addLayout(form);
    box->addWidget(ok, 0, Qt::AlignRight);

    const Trigger& trigger = analyser_.trigger();
    cmd1_->setText(QString::fromStdString(trigger.cmd1()));
    cmd2_->setText(QString::fromStdString(trigger.cmd2()));
    // Pre-trace is kept by the dialog for the run; no trace reads it.
    pretrace_->setText(QStringLiteral("000"));
    tracelength_->setText(QString::fromStdString(trigger.tracelength()));
    connect(ok, &QPushButton::clicked, this, &TTraceDefinef::BitBtn1Click);
    for (QLineEdit* e : {cmd1_, cmd2_, tracelength_})
        connect(e, &QLineEdit::textChanged, this, [this, e] { fieldProblem(e); });
    // The whole title shows: "Define Trace Parameters" is wider than the fields below it.
    QFont titleFont = font();
    titleFont.setBold(true);
    setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 140);
}

bool TTraceDefinef::fieldProblem(QLineEdit* e) const {
    const std::string text = e->text().trimmed().toStdString();
    const std::string error = e == tracelength_ ? parseNumberIn(text, 0, 999, "Trace Length").error
                                                : parseHexByte(text).error;
    return !showFieldProblem(e, error);
}

QLineEdit* TTraceDefinef::firstWrongField() const {
    for (QLineEdit* e : {cmd1_, cmd2_, tracelength_}) {
        if (fieldProblem(e)) return e;
    }
    return nullptr;
}

void TTraceDefinef::BitBtn1Click() {
    if (QLineEdit* wrong = firstWrongField()) {
        tellFieldProblem(wrong);
        return;
    }
    hide();
}

void TTraceDefinef::reject() {
    // Esc or the close box with a field not yet right: the fields go back to what the trigger
    // holds, so that closing never loads a byte other than the one typed.
    if (firstWrongField()) {
        const Trigger& trigger = analyser_.trigger();
        cmd1_->setText(QString::fromStdString(trigger.cmd1()));
        cmd2_->setText(QString::fromStdString(trigger.cmd2()));
        tracelength_->setText(QString::fromStdString(trigger.tracelength()));
    }
    QDialog::reject();
}

void TTraceDefinef::showEvent(QShowEvent* event) {
    cmd1_->setFocus();
    QDialog::showEvent(event);
}

void TTraceDefinef::hideEvent(QHideEvent* event) {
    storeFields();
    QDialog::hideEvent(event);
}

void TTraceDefinef::storeFields() {
    if (firstWrongField()) return;
    pretrace_->setText(QString::fromStdString(padded(pretrace_, 3)));
    traces_.setTriggerFields(padded(cmd1_, 2), padded(cmd2_, 2), padded(tracelength_, 3));
}

}  // namespace kt1
