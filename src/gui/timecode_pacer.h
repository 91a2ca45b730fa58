#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kt1 {

// When each timecode goes on the position display. A machine polled many times a second brings
// each new frame's timecode with the next poll, up to a poll's period late, and reads reach the
// window in hand-overs: shown as they come, the frames would step unevenly. The pacer shows each
// one at least kLeadMicros after its read (by then its hand-over has come) and on a steady beat
// at the machine's frame period, learnt from the arrivals: early arrivals wait for their beat,
// a late one moves the beat. Timecodes that come faster than kGapMicros apart (a shuttling
// machine) are not queued up behind each other: the newest replaces the one still waiting,
// and is counted as skipped.
class TimecodePacer {
  public:
    struct Shown {
        std::string text;
        int64_t arrivedMicros;
    };

    // Reads are handed over at most `handOverMs` after they are read.
    explicit TimecodePacer(int handOverMs);

    // A new timecode came in a read stamped `arrivedMicros` (steady clock).
    void arrived(std::string text, int64_t arrivedMicros);
    // When the next one is to be shown (steady microseconds); -1 when none waits.
    int64_t nextDueMicros() const;
    // The timecode to show at `nowMicros`, if one is due.
    std::optional<Shown> take(int64_t nowMicros);
    // Timecodes that arrived but will never be shown.
    uint64_t skipped() const { return skipped_; }
    // The frame period learnt from the arrivals (microseconds; 0 until known).
    int64_t periodMicros() const { return periodKnown_ >= kPeriodSamples ? period_ : 0; }

    static constexpr int64_t kGapMicros = 25000;
    static constexpr size_t kWaitingMax = 4;

  private:
    struct Waiting {
        Shown shown;
        int64_t dueMicros;
    };
    // Intervals between arrivals that count towards the frame period: a frame of 60 to 24 Hz
    // (one poll late or early either way).
    static constexpr int64_t kPeriodLowMicros = 12000;
    static constexpr int64_t kPeriodHighMicros = 60000;
    static constexpr int kPeriodSamples = 4;

    int64_t leadMicros_;
    std::deque<Waiting> waiting_;
    int64_t lastArrived_ = -1;
    int64_t lastDue_ = -1;
    int64_t period_ = 0;
    int periodKnown_ = 0;
    uint64_t skipped_ = 0;
};

}  // namespace kt1
