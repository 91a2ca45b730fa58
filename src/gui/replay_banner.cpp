#include "gui/replay_banner.h"

#include <QFileInfo>
#include <QTime>

#include "gui/capture_control.h"

namespace kt1 {

namespace {

constexpr int kTickMs = 250;

QString percentRead(const CaptureControl& c) {
    if (c.replaySize() <= 0) return QStringLiteral("100 %");
    return QString::number(std::min<int64_t>(100, c.replayRead() * 100 / c.replaySize())) +
           QStringLiteral(" %");
}

}  // namespace

ReplayBanner::ReplayBanner(const CaptureControl& captures, QWidget* replaces, QWidget* parent)
    : QLabel(parent), captures_(captures), replaces_(replaces) {
    setObjectName(QStringLiteral("replayBanner"));
    setAccessibleName(QStringLiteral("Replay"));
    // Amber, as tall as the status line's text: the status line keeps its height.
    setAutoFillBackground(true);
    setIndent(6);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 214, 102));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    hide();
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, &ReplayBanner::refresh);
    connect(&captures, &CaptureControl::replayChanged, this, &ReplayBanner::refresh);
    connect(&captures, &CaptureControl::replayFinished, this, &ReplayBanner::ended);
}

void ReplayBanner::refresh() {
    if (!captures_.replaying()) {
        tick_.stop();
        return;
    }
    QString text = QStringLiteral("Replay of ") + QFileInfo(captures_.replayPath()).fileName();
    if (const std::optional<int64_t> ms = captures_.clockMs())
        text += QStringLiteral(" at ") + QTime::fromMSecsSinceStartOfDay(int(*ms % 86400000))
                                             .toString(QStringLiteral("HH:mm:ss.zzz"));
    text += QStringLiteral(", ") + percentRead(captures_) + QStringLiteral(" read");
    if (captures_.paused()) text += QStringLiteral(" - paused");
    setText(text);
    setToolTip(captures_.replayPath());
    showInstead();
    if (!tick_.isActive()) tick_.start();
}

void ReplayBanner::ended(const QString& note) {
    tick_.stop();
    QString text = QStringLiteral("Replay of ") + QFileInfo(captures_.replayPath()).fileName() +
                   QStringLiteral(" ended");
    text += note.isEmpty() ? QStringLiteral(": the whole capture was shown")
                           : QStringLiteral(": ") + note;
    setText(text);
    showInstead();
}

void ReplayBanner::showInstead() {
    // A replay's end is not the live link's "No data since": the banner tells it.
    if (replaces_) replaces_->hide();
    show();
}

}  // namespace kt1
