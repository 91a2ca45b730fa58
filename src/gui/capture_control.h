#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "engine/capture/capture_ring.h"
#include "engine/capture/pcapng.h"

namespace kt1 {
class Session;
}

namespace kt1 {

// Recording the link to a capture file and replaying a capture into the session: the timers
// and the window's commands around what the session does.
//
// Recording: the session writes every read of the link as it arrives, one block per read
// with the time it was read to the microsecond; the file is flushed once a second, so a crash
// loses at most the last second and the file reads up to its last whole block.
//
// Replay: the capture's blocks are fed at the capture's own pace, `speed` times faster, or
// as fast as the window can take them (speed 0); pause and resume keep the pace. Each block
// carries its recorded time, so stamps and traces show when the bytes were recorded, not
// today's time. While a capture is replayed the session sends nothing.
class CaptureControl : public QObject {
    Q_OBJECT
  public:
    explicit CaptureControl(Session& session, QObject* parent = nullptr);
    ~CaptureControl() override;

    // --- recording ------------------------------------------------------------------------
    // Starts a new file naming the link; false with the reason.
    bool startRecording(const QString& path, const QString& linkName, QString& error,
                        RingPolicy ring = {});
    void stopRecording();
    bool recording() const;
    QString recordingPath() const;

    // --- replay ---------------------------------------------------------------------------
    // Opens a capture (pcapng or a raw file) and starts feeding it; false with the reason.
    bool startReplay(const QString& path, double speed, QString& error);
    void stopReplay();
    void pause();
    void resume();
    bool replaying() const { return reader_ != nullptr; }
    bool paused() const { return paused_; }
    double speed() const { return speed_; }
    // The link the capture names, empty when none.
    QString replayLink() const;
    // The capture replayed now or last, its size and how much of it has been read.
    QString replayPath() const { return replayPath_; }
    int64_t replaySize() const { return replaySize_; }
    int64_t replayRead() const { return file_ ? std::ftell(file_) : replaySize_; }
    // Local time of day (milliseconds) of the block last fed, for the replay banner; none when
    // no capture with times has been fed.
    std::optional<int64_t> clockMs() const { return clockMs_; }

    // Why a recording to `recordPath` and a replay of `replayPath` cannot both be open: they
    // are the same file (by device and inode, whatever the names), which the recording would
    // destroy. Empty when they can.
    static QString captureClash(const QString& recordPath, const QString& replayPath);

    // Blocks as fast as possible per turn of the event loop: the window stays responsive.
    static constexpr int kBlocksPerTurn = 64;

  signals:
    void recordingChanged(bool on);
    // Started, paused, resumed or ended.
    void replayChanged();
    // Replayed blocks were fed to the session (once per turn of the event loop at most).
    void blocksFed();
    // The capture has been fed to its end (or up to a damaged or truncated block).
    void replayFinished(const QString& note);
    // A recording stopped by itself: the disk refused a write.
    void recordingFailed(const QString& reason);

  private:
    void step();
    bool readNext();
    void finish();
    void scheduleNext();
    // Capture time reached at this moment of replay.
    int64_t captureNowUs() const;

    Session& session_;
    QTimer flushTimer_;

    std::FILE* file_ = nullptr;
    QString replayPath_;
    int64_t replaySize_ = 0;
    std::optional<int64_t> clockMs_;
    std::unique_ptr<CaptureReader> reader_;
    CaptureBlock next_;
    bool haveNext_ = false;
    double speed_ = 1.0;
    bool paused_ = false;
    QTimer replayTimer_;
    QElapsedTimer elapsed_;
    int64_t baseCaptureUs_ = 0;  // capture time at the moment elapsed_ started
    int64_t lastTimeUs_ = 0;
    bool haveLastTime_ = false;
};

}  // namespace kt1
