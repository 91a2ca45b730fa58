#include "gui/capture_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/session/session.h"

namespace kt1 {
namespace {

constexpr int kFlushMs = 1000;

}  // namespace

CaptureControl::CaptureControl(Session& session, QObject* parent)
    : QObject(parent), session_(session) {
    flushTimer_.setInterval(kFlushMs);
    connect(&flushTimer_, &QTimer::timeout, this, [this] {
        std::string error;
        if (!session_.flushRecording(error)) {
            flushTimer_.stop();
            emit recordingChanged(false);
            emit recordingFailed(QStringLiteral("Recording stopped: ") +
                                 QString::fromLocal8Bit(error.c_str()));
        }
    });
    replayTimer_.setSingleShot(true);
    connect(&replayTimer_, &QTimer::timeout, this, &CaptureControl::step);
}

CaptureControl::~CaptureControl() {
    session_.stopRecording();
    if (reader_) session_.endReplay();
    reader_.reset();
    if (file_) std::fclose(file_);
}

bool CaptureControl::recording() const {
    return session_.recording();
}

QString CaptureControl::recordingPath() const {
    return QString::fromLocal8Bit(session_.recordingPath().c_str());
}

QString CaptureControl::captureClash(const QString& recordPath, const QString& replayPath) {
    struct stat record {};
    struct stat replay {};
    if (::stat(recordPath.toLocal8Bit().constData(), &record) != 0 ||
        ::stat(replayPath.toLocal8Bit().constData(), &replay) != 0)
        return {};
    if (record.st_dev != replay.st_dev || record.st_ino != replay.st_ino) return {};
    return QStringLiteral("Cannot record to %1 while replaying %2: they are the same file")
        .arg(recordPath, replayPath);
}

bool CaptureControl::startRecording(const QString& path, const QString& linkName, QString& error,
                                    RingPolicy ring) {
    if (reader_) {
        error = captureClash(path, replayPath_);
        if (!error.isEmpty()) return false;
    }
    std::string message;
    if (!session_.startRecording(path.toLocal8Bit().toStdString(), linkName.toStdString(), message,
                                 ring)) {
        error = QString::fromLocal8Bit(message.c_str());
        return false;
    }
    flushTimer_.start();
    emit recordingChanged(true);
    return true;
}

void CaptureControl::stopRecording() {
    if (!session_.recording()) return;
    flushTimer_.stop();
    session_.stopRecording();
    emit recordingChanged(false);
}

bool CaptureControl::startReplay(const QString& path, double speed, QString& error) {
    stopReplay();
    if (session_.recording()) {
        error = captureClash(recordingPath(), path);
        if (!error.isEmpty()) return false;
    }
    if (!(speed >= 0) || !std::isfinite(speed)) {
        error = QStringLiteral("The speed must be 0 (as fast as possible) or above");
        return false;
    }
    // Opened without waiting: a FIFO with no writer would hold the window before it paints.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat kind {};
    if (fd < 0 || ::fstat(fd, &kind) != 0) {
        error = QStringLiteral("Cannot open ") + path + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (!S_ISREG(kind.st_mode)) {
        // Reading a pipe or a device waits for its writer, with the window frozen meanwhile.
        ::close(fd);
        error = QStringLiteral("Cannot replay ") + path +
                QStringLiteral(
                    ": not a file (a pipe or device would hold the window until "
                    "written to); save the capture to a file first");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "rb");
    reader_ = std::make_unique<CaptureReader>(file_);
    replayPath_ = path;
    replaySize_ = QFileInfo(path).size();
    speed_ = speed;
    paused_ = false;
    clockMs_.reset();
    haveLastTime_ = false;
    haveNext_ = readNext();
    // The capture's link name comes with its first block; it says how precise its times are.
    session_.beginReplay(reader_->linkName());
    if (haveNext_ && next_.hasTime) baseCaptureUs_ = next_.timeUs;
    elapsed_.start();
    emit replayChanged();
    replayTimer_.start(0);
    return true;
}

void CaptureControl::stopReplay() {
    if (!reader_) return;
    replayTimer_.stop();
    reader_.reset();
    session_.endReplay();
    std::fclose(file_);
    file_ = nullptr;
    haveNext_ = false;
    paused_ = false;
    emit replayChanged();
}

QString CaptureControl::replayLink() const {
    return reader_ ? QString::fromStdString(reader_->linkName()) : QString();
}

void CaptureControl::pause() {
    if (!reader_ || paused_) return;
    baseCaptureUs_ = captureNowUs();
    paused_ = true;
    replayTimer_.stop();
    emit replayChanged();
}

void CaptureControl::resume() {
    if (!reader_ || !paused_) return;
    paused_ = false;
    elapsed_.start();
    emit replayChanged();
    replayTimer_.start(0);
}

int64_t CaptureControl::captureNowUs() const {
    if (paused_) return baseCaptureUs_;
    const double us = static_cast<double>(elapsed_.nsecsElapsed()) / 1000.0 * speed_;
    return baseCaptureUs_ + static_cast<int64_t>(us);
}

bool CaptureControl::readNext() {
    return reader_->next(next_);
}

void CaptureControl::step() {
    if (!reader_ || paused_) return;
    // Fast replay and files without times go in bursts; paced replay feeds what is due.
    const bool paced = speed_ > 0;
    int fed = 0;
    for (; haveNext_ && fed < kBlocksPerTurn; ++fed) {
        if (paced && next_.hasTime && next_.timeUs > captureNowUs()) break;
        if (next_.hasTime) {
            // Times that run backwards (a clock set back while recording) do not stall replay.
            if (haveLastTime_ && next_.timeUs < lastTimeUs_)
                baseCaptureUs_ -= lastTimeUs_ - next_.timeUs;
            lastTimeUs_ = next_.timeUs;
            haveLastTime_ = true;
            clockMs_ = localMsOfDay(next_.timeUs);
        }
        session_.replayBlock(next_);
        if (!reader_) return;  // the feed stopped the replay
        haveNext_ = readNext();
    }
    if (fed > 0) emit blocksFed();
    if (!haveNext_) {
        finish();
        return;
    }
    scheduleNext();
}

void CaptureControl::scheduleNext() {
    int delayMs = 0;
    if (speed_ > 0 && next_.hasTime) {
        const int64_t aheadUs = next_.timeUs - captureNowUs();
        if (aheadUs > 0) {
            const double ms = static_cast<double>(aheadUs) / 1000.0 / speed_;
            delayMs = static_cast<int>(std::min(ms, 1000.0));  // re-check at least once a second
        }
    }
    replayTimer_.start(delayMs);
}

void CaptureControl::finish() {
    QString note;
    if (reader_->truncated()) {
        note = QStringLiteral("The capture ends inside a block: replayed up to the last whole one");
    } else if (!reader_->error().empty()) {
        note = QStringLiteral("The capture is damaged: ") +
               QString::fromStdString(reader_->error()) +
               QStringLiteral("; replayed up to the last good block");
    } else if (reader_->unreadablePackets() > 0) {
        note = QStringLiteral(
                   "The capture is damaged: %1 packet blocks cannot be read whole (no "
                   "interface declared for them, or longer than their block); the "
                   "others were replayed")
                   .arg(reader_->unreadablePackets());
    }
    reader_.reset();
    session_.endReplay();
    std::fclose(file_);
    file_ = nullptr;
    emit replayChanged();
    emit replayFinished(note);
}

}  // namespace kt1
