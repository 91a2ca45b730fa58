#include "gui/trace_panel.h"

#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTime>

#include "engine/app/analyser.h"
#include "engine/app/window_commands.h"
#include "engine/trace/trigger.h"
#include "gui/accessibility.h"

namespace kt1 {

namespace {

QWidget* redBar(const char* name, const char* spoken, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setFixedHeight(5);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("background: rgb(220, 20, 20); border-radius: 2px;"));
    bar->hide();
    exposeControl(bar, ControlKind::Lamp, QString::fromLatin1(spoken));
    return bar;
}

QPushButton* traceButton(const char* name, const char* caption, const char* hint, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    if (hint) b->setToolTip(QString::fromLatin1(hint));
    // Ctrl or Alt then the letter is the window's own shortcut for the same action; the access
    // key would run it a second time and switch a trace straight back.
    b->setShortcut(QKeySequence());
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

TracePanel::TracePanel(const Analyser& analyser, TraceCommands& traces, QWidget* parent)
    : QWidget(parent), a_(analyser), traces_(traces) {
    setObjectName(QStringLiteral("tracePanel"));
    ledta_ = redBar("ledta", "Trace All on", this);
    ledt_ = redBar("ledt", "Command trace on", this);
    auto* traceall = traceButton("Traceall", "trace&All", "Trace All to temp/traceall.txt", this);
    auto* trace = traceButton("Trace", "&Tracec",
                              "Trace Commands and Status Change to temp/tracecmd.txt", this);
    auto* editall = traceButton("Editall", "&Edit", "Edit TraceAll File", this);
    auto* editcmd = traceButton("editcmd", "&Edit", "Edit TraceCmd File", this);
    auto* protocol = traceButton("Protocol", "&Protocol", nullptr, this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    // Each bar keeps its row's height when hidden, so the buttons never jump.
    grid->setRowMinimumHeight(0, 5);
    grid->addWidget(ledta_, 0, 0);
    grid->addWidget(ledt_, 0, 1);
    grid->addWidget(traceall, 1, 0);
    grid->addWidget(trace, 1, 1);
    grid->addWidget(editall, 2, 0);
    grid->addWidget(editcmd, 2, 1);
    grid->addWidget(protocol, 3, 0, 1, 2);
    // The trigger's state beside the trace it gates, so that it is seen, not only a menu mark.
    triggerState_ = new QLabel(this);
    triggerState_->setObjectName(QStringLiteral("triggerState"));
    triggerState_->setAccessibleName(QStringLiteral("Trigger"));
    triggerState_->setMargin(2);
    triggerState_->setAutoFillBackground(true);
    triggerState_->hide();
    // Beside the buttons, within the width the column has to spare.
    triggerState_->setWordWrap(true);
    triggerState_->setFixedWidth(150);
    grid->addWidget(triggerState_, 1, 2, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);

    connect(traceall, &QPushButton::clicked, this, &TracePanel::TraceallClick);
    connect(trace, &QPushButton::clicked, this, &TracePanel::TraceClick);
    connect(editall, &QPushButton::clicked, this, &TracePanel::EditallClick);
    connect(editcmd, &QPushButton::clicked, this, &TracePanel::editcmdClick);
    connect(protocol, &QPushButton::clicked, this, &TracePanel::ProtocolClick);
}

void TracePanel::TraceallClick() {
    traces_.toggleTraceAll();
    refresh();
}

void TracePanel::TraceClick() {
    traces_.toggleCommandTrace();
    refresh();
}

void TracePanel::EditallClick() {
    traces_.editTraceAll();
}

void TracePanel::editcmdClick() {
    traces_.editCommandTrace();
}

void TracePanel::ProtocolClick() {
    traces_.editProtocolNotes();
}

void TracePanel::refresh() {
    ledta_->setVisible(a_.traceAllOn());
    ledt_->setVisible(a_.commandTraceOn());
    const Trigger& t = a_.trigger();
    QString text;
    QColor colour;
    if (!t.armed()) {
        armedFirings_.reset();
    } else {
        if (!armedFirings_) armedFirings_ = t.firings();
        if (t.firings() != seenFirings_) {
            seenFirings_ = t.firings();
            lastFired_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        }
        const uint64_t fired = t.firings() - *armedFirings_;
        if (t.traceGate()) {
            text = QStringLiteral("Trigger fired: tracing, %1 to go").arg(t.countdownLeft());
            colour = QColor(255, 160, 160);
        } else if (fired > 0) {
            text = QStringLiteral("Trigger fired %1x, last %2").arg(fired).arg(lastFired_);
            colour = QColor(255, 200, 160);
        } else {
            // Only the high nibble of the first byte is compared.
            text = QStringLiteral("Trigger armed: %1X %2")
                       .arg(QString::number(t.triggerCmd1() >> 4, 16).toUpper(),
                            QString::number(t.triggerCmd2(), 16)
                                .rightJustified(2, QLatin1Char('0'))
                                .toUpper());
            colour = QColor(255, 224, 128);
        }
    }
    triggerState_->setVisible(!text.isEmpty());
    if (triggerState_->text() == text) return;
    triggerState_->setText(text);
    QPalette pal = triggerState_->palette();
    pal.setColor(QPalette::Window, colour);
    triggerState_->setPalette(pal);
}

}  // namespace kt1
