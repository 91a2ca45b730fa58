#include "gui/capture_menu.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>

#include "gui/accessibility.h"
#include "gui/capture_control.h"
#include "gui/desktop_host.h"
#include "gui/indicators.h"

namespace kt1 {
namespace {

const QString kFilter = QStringLiteral("Captures (*.pcapng *.bin);;All files (*)");

}  // namespace

CaptureMenu::CaptureMenu(QMainWindow& window, CaptureControl& control, DesktopHost& host,
                         std::function<QString()> linkName)
    : QObject(&window),
      window_(window),
      control_(control),
      host_(host),
      linkName_(std::move(linkName)) {
    chooseFile = [this](bool save) {
        return save ? QFileDialog::getSaveFileName(&window_, QStringLiteral("Record to"),
                                                   QStringLiteral("capture.pcapng"), kFilter)
                    : QFileDialog::getOpenFileName(&window_, QStringLiteral("Open capture"),
                                                   QString(), kFilter);
    };

    chooseRing = [this] {
        bool ok = false;
        const QString text = QInputDialog::getText(
            &window_, QStringLiteral("Record in a ring"),
            QStringLiteral("A new file at size=MB or duration=S; files=N kept:"), QLineEdit::Normal,
            QStringLiteral("files=10,size=100"), &ok);
        return ok ? text : QString();
    };

    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Capture"));
    menu->setObjectName(QStringLiteral("Capture1"));
    auto item = [&](const char* name, const char* caption) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    record_ = item("Record1", "Record");
    record_->setCheckable(true);
    ring_ = item("RecordRing1", "Record in a ring...");
    ring_->setCheckable(true);
    open_ = item("OpenCapture1", "Open capture");
    pause_ = item("PauseReplay1", "Pause");
    stop_ = item("StopReplay1", "Stop replay");
    connect(record_, &QAction::triggered, this, &CaptureMenu::Record1Click);
    connect(ring_, &QAction::triggered, this, &CaptureMenu::RecordRing1Click);
    connect(open_, &QAction::triggered, this, &CaptureMenu::OpenCapture1Click);
    connect(pause_, &QAction::triggered, this, &CaptureMenu::PauseReplay1Click);
    connect(stop_, &QAction::triggered, &control_, &CaptureControl::stopReplay);

    lamp_ = new ShapeLamp(window.menuBar());
    lamp_->setObjectName(QStringLiteral("RecordLamp"));
    lamp_->setToolTip(QStringLiteral("Recording"));
    exposeControl(lamp_, ControlKind::Lamp, QStringLiteral("Recording lamp"),
                  [this] { return control_.recording(); });
    window.menuBar()->setCornerWidget(lamp_, Qt::TopRightCorner);

    connect(&control_, &CaptureControl::recordingChanged, this, &CaptureMenu::update);
    connect(&control_, &CaptureControl::replayChanged, this, &CaptureMenu::update);
    connect(&control_, &CaptureControl::recordingFailed, this,
            [this](const QString& reason) { host_.showMessage(reason.toStdString()); });
    // The message waits for the loop's next turn: a message box runs a loop of its own, and
    // the replay banner must say first that the replay ended and why.
    connect(
        &control_, &CaptureControl::replayFinished, this,
        [this](const QString& note) {
            if (!note.isEmpty()) host_.showMessage(note.toStdString());
        },
        Qt::QueuedConnection);
    update();
}

void CaptureMenu::update() {
    const bool on = control_.recording();
    record_->setChecked(on && !ringOn_);
    ring_->setChecked(on && ringOn_);
    lamp_->setColor(on ? Qt::red : Qt::gray);
    pause_->setEnabled(control_.replaying());
    pause_->setText(control_.paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    stop_->setEnabled(control_.replaying());
}

void CaptureMenu::Record1Click() {
    if (control_.recording()) {
        control_.stopRecording();
        return;
    }
    const QString path = chooseFile(true);
    QString error;
    ringOn_ = false;
    if (path.isEmpty() || !control_.startRecording(path, linkName_(), error)) {
        if (!error.isEmpty()) host_.showMessage(error.toStdString());
        update();
    }
}

void CaptureMenu::RecordRing1Click() {
    if (control_.recording()) {
        control_.stopRecording();
        return;
    }
    const QString path = chooseFile(true);
    if (path.isEmpty()) return update();
    const QString text = chooseRing();
    if (text.isEmpty()) return update();
    RingPolicy ring;
    const std::string wrong = parseRingPolicy(text.toStdString(), ring);
    QString error = QString::fromStdString(wrong);
    ringOn_ = wrong.empty() && control_.startRecording(path, linkName_(), error, ring);
    if (!ringOn_ && !error.isEmpty()) host_.showMessage(error.toStdString());
    update();
}

void CaptureMenu::OpenCapture1Click() {
    const QString path = chooseFile(false);
    if (path.isEmpty()) return;
    QString error;
    if (!control_.startReplay(path, control_.speed(), error)) {
        host_.showMessage(error.toStdString());
    }
}

void CaptureMenu::PauseReplay1Click() {
    if (control_.paused()) {
        control_.resume();
    } else {
        control_.pause();
    }
}

}  // namespace kt1
