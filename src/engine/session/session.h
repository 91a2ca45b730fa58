#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/app/settings_store.h"
#include "engine/base/host.h"
#include "engine/base/link_type.h"
#include "engine/base/read_stamp.h"
#include "engine/capture/capture_ring.h"
#include "engine/capture/frame_blocks.h"
#include "engine/capture/pcapng.h"
#include "engine/control/controller.h"
#include "engine/link/transmit_buffer.h"
#include "engine/service/service_windows.h"
#include "engine/session/line_intake.h"

namespace kt1 {

// One watched (and possibly driven) link. It owns the analyser and, beside it, the program's
// settings and controller mode, and everything that feeds the analyser: the intake of the
// analyser interface and of a tap (parity marks, the merger), the stamps the reads carry, the
// recording of a capture and the replay of one, the polling tick's policy, the service
// windows' state, and the listeners that hear every frame. kt1, kt1dump and the tests each
// build one; none of them wires intake, time or captures by hand.
//
// While a capture is replayed the session is passive: nothing it does reaches a link (no
// frame of the acknowledge rule, no poll, no button of a window), because recorded traffic
// must never make the program transmit.
class Session final : private LineIntake::Sink, private ServiceOutput {
  public:
    // `platform` sends on the real link, shows messages and tells the time.
    explicit Session(Host& platform);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Analyser& analyser() { return analyser_; }
    const Analyser& analyser() const { return analyser_; }
    ServiceWindows& services() { return services_; }
    const ServiceWindows& services() const { return services_; }
    // The program's settings; the analyser follows the dialect kept in them.
    SettingsStore& settings() { return settings_; }
    const SettingsStore& settings() const { return settings_; }

    // --- time ---------------------------------------------------------------------------
    // A stamp taken now from the platform's clock (the wall clock is the host's, so a fixed
    // clock fixes the traces' times).
    ReadStamp stampNow() const;
    // Every stamp's time of day is this one from now on (reproducible output); nothing to
    // take the read's own again.
    void setFixedTimeOfDay(std::optional<int64_t> msOfDay) { fixedMsOfDay_ = msOfDay; }

    // --- intake -------------------------------------------------------------------------
    // One read of the analyser interface on a serial port (parityMarked when its terminal
    // marks errors), or of the one link a program reads (kt1dump). kt1's network links come
    // through networkRead.
    void interfaceRead(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                       bool parityMarked = false);
    // One read of a network link of the analyser interface. Each link has a frame assembler
    // of its own: the serial port's bytes and theirs may arrive at once and never form one frame.
    // link: LinkType::Tcp or LinkType::Udp.
    void networkRead(LinkType link, const uint8_t* bytes, size_t n, const ReadStamp& stamp);
    // One read of a tap's receiver: side 0 the controller's wire pair, 1 the machine's.
    // moreInRound: the other receiver's read of the same wake-up follows.
    void tapRead(int side, const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                 bool parityMarked, bool moreInRound);
    // The input ended: frames a tap holds back go on, then the listeners finish.
    void endOfInput();
    // The refresher's turn (the desktop's view timer, a live run's tick): a command waiting
    // beyond the time-out is closed unanswered and the listeners draw.
    void draw();

    // --- recording ----------------------------------------------------------------------
    // Every live read from now on is written to a new capture naming the link, with the
    // time it was read, and beside the reads each frame they make with its exchange, for
    // Wireshark; `ring` cuts a long one into numbered files. False with the reason.
    bool startRecording(const std::string& path, const std::string& linkName, std::string& error,
                        RingPolicy ring = {});
    void stopRecording();
    bool recording() const { return recorder_.isOpen(); }
    const std::string& recordingPath() const { return recorder_.path(); }
    // Pushes what was recorded to the disk (the desktop does it once a second). False when
    // the disk refused: the recording has stopped and `error` says why.
    bool flushRecording(std::string& error);

    // --- replay -------------------------------------------------------------------------
    // From beginReplay() to endReplay() the session is passive and takes capture blocks. The
    // link the capture was recorded on tells how precise its times are.
    void beginReplay(std::string_view linkName = {});
    // One block: stamped with its recorded time when it has one, fed in pieces of `chunk`
    // bytes (0: whole). With a chunk, raw blocks go on in pieces of exactly that size across
    // blocks, as they would from a stream; the rest goes at endReplay().
    void replayBlock(const CaptureBlock& block, size_t chunk = 0);
    void endReplay();
    bool replaying() const { return replaying_; }
    // Frames that were not sent because a capture was being replayed.
    uint64_t framesWithheld() const { return framesWithheld_; }

    // --- controller mode ----------------------------------------------------------------
    // The polling tick, the machine-control panel, the user keys and the macro keys, beside
    // the analyser and sending through the one transmit buffer. Its windows act through its
    // commands and read what they show through the commands' const views.
    ControlCommands& controlCommands() { return controller_; }
    const Controller& controller() const { return controller_; }
    // One polling tick: Timer1, or in "Video" mode a falling CTS edge. Nothing while a
    // capture is replayed.
    void pollTick();
    // A frame of CMD-1, CMD-2 and the data bytes CMD-1 promises goes out with its checksum.
    void sendFrame(const uint8_t* bytes, size_t n) override;
    // Frames sent from the host since start.
    uint64_t framesSent() const { return tx_.framesSent(); }
    // Traces go to its "temp" folder; the user keys live in its "keydef".
    void setProgramFolder(const std::string& folder);

    // --- listeners ----------------------------------------------------------------------
    void addListener(FrameListener& listener) { analyser_.addListener(listener); }
    void removeListener(FrameListener& listener) { analyser_.removeListener(listener); }

  private:
    // LineIntake::Sink
    void intake(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t after) override;
    void intakeError(uint8_t byte, LineError error) override;
    // ServiceOutput
    void showMessage(const std::string& text) override { platform_.showMessage(text); }

    // Bytes of a live read go to the recording, then the analyser.
    void live(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
              FrameAssembler* link = nullptr, int64_t after = 0);
    void feed(const uint8_t* bytes, size_t n, ReadStamp stamp, FrameAssembler* link = nullptr,
              int64_t after = 0);

    // The host the analyser sees: the platform's, with the link closed while replaying.
    class Gate;
    Host& platform_;
    std::unique_ptr<Gate> gate_;
    ShownWindows shown_;
    Analyser analyser_;
    SettingsStore settings_;
    TransmitBuffer tx_;
    Controller controller_;
    ServiceWindows services_;
    LineIntake interface_;
    LineIntake tap_;
    std::array<FrameAssembler, 2> network_;
    CaptureRing recorder_;
    FrameBlocks recordedFrames_;
    std::optional<int64_t> fixedMsOfDay_;
    bool replaying_ = false;
    StampPrecision replayPrecision_{};
    uint64_t framesWithheld_ = 0;
    std::vector<uint8_t> carry_;  // raw replay bytes short of a whole chunk
};

}  // namespace kt1
