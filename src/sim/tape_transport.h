#pragma once

#include <cstdint>

#include "sim/tape_timecode.h"

namespace kt1::sim {

// What the tape is doing. Jog, vari-play and shuttle keep their speed in speed().
enum class Motion {
    Stop,
    Still,
    Play,
    Record,
    FastFwd,
    FastRev,
    Jog,
    Vari,
    Shuttle,
    Locate,
    Eject,
    NoTape,
    Loading
};

// The kind of edit run that preview, review and auto edit start.
enum class EditRun { None, Preview, AutoEdit, Review };

// How a machine's transport differs from a plain cassette machine's.
struct TransportBehaviour {
    bool instantLocate = false;  // a disk: locate lands at the next step
    bool tapeStaysOut = false;   // no next cassette after an eject
    bool strictLocate = false;   // a point off the tape is not located to at all
};

// The tape transport of the simulated machine: position, motion, tape ends, locate and the
// edit runs. Time comes in as microseconds from the caller's clock, and the state moves in
// steps of one millisecond, so the same commands at the same times always give the same tape.
class Transport {
  public:
    struct Tape {
        int64_t start = 0;  // first frame on the tape
        int64_t end = 0;    // last frame on the tape
    };

    using Behaviour = TransportBehaviour;

    Transport(FrameRate rate, Tape tape, int64_t position, Behaviour behaviour = {});

    // Moves the tape to this time. Earlier times are ignored.
    void advanceTo(int64_t nowUs);
    int64_t now() const { return nowUs_; }

    void stop();
    void play();
    void record();
    void fastForward();
    void fastReverse();
    // Jog, vari-play or shuttle at a signed speed in multiples of play speed.
    void variable(Motion mode, double speed);
    // False when there is no tape to move. With thenPlay the tape plays from the target
    // instead of cueing there.
    bool locate(int64_t target, bool thenPlay = false);
    // Preroll: locate to the in point less the preroll time and wait there, cued.
    void preroll(int64_t inPoint, int64_t prerollFrames);
    // Preview, review or auto edit between in and out (out < 0: open-ended).
    void startEdit(EditRun run, int64_t inPoint, int64_t outPoint, int64_t prerollFrames);
    void eject();
    void setStandby(bool on) { standby_ = on; }
    void setEditOn(bool on);
    void setPostroll(int64_t frames) { postrollFrames_ = frames; }
    void setTensionRelease();

    Motion motion() const { return motion_; }
    double speed() const { return speed_; }
    double position() const { return position_; }
    int64_t frame() const;
    bool reverse() const { return reverse_; }
    bool still() const;
    bool cued() const { return cued_; }
    bool prerolling() const { return prerolling_; }
    bool recording() const;
    // The edit bit: recording as part of an edit rather than a plain record.
    bool editing() const;
    bool servoLocked() const { return lockedSinceUs_ >= 0 && nowUs_ - lockedSinceUs_ >= kLockUpUs; }
    bool standby() const { return standby_; }
    bool tensionReleased() const { return tensionRelease_; }
    EditRun editRun() const { return editRun_; }
    bool atStart() const { return hasTape() && position_ <= static_cast<double>(tape_.start); }
    bool atEnd() const { return hasTape() && position_ >= static_cast<double>(tape_.end); }
    bool nearEnd() const;
    bool hasTape() const { return motion_ != Motion::NoTape && motion_ != Motion::Loading; }
    const Tape& tape() const { return tape_; }
    FrameRate rate() const { return rate_; }

    // Fast wind speed and the time the servo takes to lock after play starts.
    static constexpr double kFastSpeed = 50.0;
    static constexpr int64_t kLockUpUs = 300'000;
    // Tape left when the near-end warning comes on.
    static constexpr int64_t kNearEndSeconds = 120;

  private:
    enum class EditPhase { None, Preroll, RunUp, Edit, Postroll };

    void step(int64_t us);
    void setMotion(Motion m, double speed);
    bool begin(Motion m, double speed);
    void arrive();
    void endRun();
    void clampToTape();
    // Constant-speed motion is computed from where it began, so no error builds up.
    void beginSegment() {
        segmentUs_ = nowUs_;
        segmentPosition_ = position_;
    }

    FrameRate rate_;
    Tape tape_;
    Behaviour behaviour_;
    double fps_;
    double position_;
    int64_t nowUs_ = 0;
    int64_t segmentUs_ = 0;
    double segmentPosition_ = 0;
    Motion motion_ = Motion::Stop;
    double speed_ = 0.0;
    bool reverse_ = false;
    bool cued_ = false;
    bool prerolling_ = false;
    bool playOnArrival_ = false;
    bool standby_ = true;
    bool editOn_ = false;
    bool tensionRelease_ = false;
    int64_t lockedSinceUs_ = -1;
    int64_t locateTarget_ = 0;
    int64_t phaseEndUs_ = 0;  // when an eject or load phase ends
    EditRun editRun_ = EditRun::None;
    EditPhase editPhase_ = EditPhase::None;
    int64_t editIn_ = 0;
    int64_t editOut_ = -1;
    int64_t postrollEnd_ = 0;
    int64_t postrollFrames_ = 0;
};

// Speed of a jog, vari-play or shuttle command from its speed bytes: 10^(N/32 - 2) times play
// speed, N the first byte plus the second byte / 256. N = 0 is still.
double speedFromBytes(uint8_t first, uint8_t second);

}  // namespace kt1::sim
