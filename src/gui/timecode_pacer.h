#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kt1 {

// When each timecode goes on the position display. A machine polled many times a second brings
// each new frame's timecode with the next poll, up to a poll's period late: shown as they come,
// the frames would step unevenly. The pacer shows them on a beat at the machine's frame
// period, learnt from the arrivals (each read's own stamp): at each beat the window takes what
// the link has read and shows the next timecode; one not there yet is looked for every
// kRetryMicros and shown as it comes, and the beat moves with it. The beat creeps towards the
// arrivals, so that a timecode waits for its beat about kAimMicros. A machine that moves slower
// than play (a jog, a transport slowing down) is looked for from about when its next timecode
// is due. Timecodes that come faster than any frame rate (a wind, a shuttle, a transport
// speeding up or slowing down, a flood) are not queued up: one overtaken by a newer is skipped
// and counted apart from any lost at play, and the newest is shown, no closer than kGapMicros to
// the last before the beat is known.
class TimecodePacer {
  public:
    struct Shown {
        std::string text;
        int64_t arrivedMicros;
        // It came a frame period after the timecode before it, and that one was the last shown:
        // the interval between their paints is one of play.
        bool followsAtPlay = false;
    };

    // A new timecode came in a read stamped `arrivedMicros` (steady clock), handed over at
    // `notedMicros` (-1: at once).
    void arrived(std::string text, int64_t arrivedMicros, int64_t notedMicros = -1);
    // When the window is to take the link's reads and show the next timecode (steady
    // microseconds), or -1 when nothing is expected (no beat, or the machine has stopped).
    int64_t nextMicros(int64_t nowMicros) const;
    // The timecode to show at `nowMicros`, if its beat has come.
    std::optional<Shown> take(int64_t nowMicros);
    // Timecodes that arrived but will never be shown.
    uint64_t skipped() const { return skipped_; }
    // Of those, the ones that came faster than any frame rate (a wind, a shuttle, a flood): the
    // others were lost at play.
    uint64_t skippedFast() const { return skippedFast_; }
    // Arrived and waiting for their beat.
    size_t waiting() const { return waiting_.size(); }
    // The frame period learnt from the arrivals (microseconds; 0 until known).
    int64_t periodMicros() const { return periodKnown_ >= kPeriodSamples ? period_ : 0; }

    static constexpr int64_t kRetryMicros = 5000;
    // How long a timecode waits for its beat, about: room for the poll's lateness.
    static constexpr int64_t kAimMicros = 9000;
    // Two timecodes in a row that waited longer than this for their beat: the beat is behind
    // the arrivals.
    static constexpr int64_t kLateMicros = 22000;
    static constexpr int64_t kProbeMicros = 8000;
    // Before the beat is known, timecodes are shown no closer together than this.
    static constexpr int64_t kGapMicros = 20000;
    // Without a beat, a machine that sent no new timecode for this long has stopped.
    static constexpr int64_t kQuietMicros = 200000;
    static constexpr size_t kWaitingMax = 4;

    // A timecode came faster than any frame rate when the last kFastSpan intervals up to it
    // average below this: three quarters of the shortest frame period (30 Hz). Over a span, a
    // loaded link's batch or one late poll is not taken for a wind.
    static constexpr int64_t kFastMicros = 25000;
    static constexpr int kFastSpan = 3;
    // kBurst timecodes handed over within kFastSpan * kFastMicros came in a flood: the link
    // brought more than line rate and the bytes' times were counted back from each read at line
    // rate, so their stamps look like play. At line rate only a stall of the window of many
    // frame periods hands over as many at once.
    static constexpr size_t kBurst = 16;
    // The slowest motion whose next timecode is looked for: slower, it waits for the link's
    // hand-over.
    static constexpr int64_t kSlowestMicros = 500000;

  private:
    // Intervals between arrivals that count towards the frame period: a frame of 60 to 24 Hz
    // (one poll late or early either way).
    static constexpr int64_t kPeriodLowMicros = 12000;
    static constexpr int64_t kPeriodHighMicros = 60000;
    static constexpr int kPeriodSamples = 4;

    struct Waiting {
        Shown shown;
        int64_t previousArrived;  // -1: the first
        bool fast;
        bool burst;
        int64_t noted;
    };
    // Skips one waiting timecode: the queue is full, or a newer one overtook it.
    void skipOne();

    std::deque<Waiting> waiting_;
    // The last kFastSpan + 1 arrivals, the newest last.
    std::deque<int64_t> recent_;
    // When the last kBurst were handed over, and when those skipped as lost among them were:
    // the first of a flood are skipped before it shows as one.
    std::deque<int64_t> noted_;
    std::deque<int64_t> lostNoted_;
    int64_t lastArrived_ = -1;
    // The interval before the last arrival, when it was one of a moving machine (else 0).
    int64_t lastInterval_ = 0;
    int64_t lastTakenArrived_ = -1;
    int64_t beat_ = -1;  // when the next is to be shown; -1: as it comes
    int64_t period_ = 0;
    int periodKnown_ = 0;
    int lateInARow_ = 0;  // takes that waited longer than kLateMicros
    uint64_t skipped_ = 0;
    uint64_t skippedFast_ = 0;
};

}  // namespace kt1
