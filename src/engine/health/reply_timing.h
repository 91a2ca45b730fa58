#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/frame.h"
#include "engine/base/read_stamp.h"

namespace kt1 {

// Count, extremes and a histogram of a series of durations in microseconds. The median is
// read from the histogram (0.1 ms bins up to 100 ms, one bin above).
class DurationStats {
  public:
    static constexpr int64_t kBinMicros = 100;
    static constexpr int kBins = 1000;

    void add(int64_t micros);
    int64_t count() const { return count_; }
    int64_t minMicros() const { return count_ ? min_ : 0; }
    int64_t maxMicros() const { return count_ ? max_ : 0; }
    // The middle value to the histogram's resolution, within the extremes; 0 when empty.
    int64_t medianMicros() const;
    // Values in [fromMicros, toMicros).
    int64_t countBetween(int64_t fromMicros, int64_t toMicros) const;
    int64_t sumMicros() const { return sum_; }
    // Values by whole milliseconds rounded up, for bounds in whole milliseconds: [0] holds
    // the zeros, [m] those in (m - 1, m] ms, the last those above 100 ms.
    static constexpr int kMillis = 100;
    using Millis = std::array<uint32_t, kMillis + 2>;
    const Millis& byMilli() const { return byMilli_; }

  private:
    int64_t count_ = 0;
    int64_t sum_ = 0;
    int64_t min_ = 0;
    int64_t max_ = 0;
    std::array<uint32_t, kBins + 1> bins_{};
    Millis byMilli_{};
};

// Mean and spread of the intervals between successive events.
struct IntervalStats {
    int64_t count = 0;  // intervals, one fewer than the events
    int64_t minMicros = 0;
    int64_t maxMicros = 0;
    double meanMicros = 0;
    // Standard deviation of the intervals: the jitter of the rhythm.
    double jitterMicros() const;

    void add(int64_t micros);

  private:
    double m2_ = 0;  // Welford's running sum of squared deviations
};

// Reply times per command kind: from the stamp of a command's last byte to the stamp of the
// first byte of the reply that follows it. A command followed by another command got no
// reply and adds nothing.
//
// A reply is late only when it is late beyond what the stamps can be off by: later than the
// deadline plus the stamps' uncertainty. When the uncertainty has no bound (an interface that
// batches bytes over TCP or UDP) the time is measured but not judged, unless the user has set
// a deadline of their own: then it is judged against that deadline as measured.
class ReplyTiming {
  public:
    static constexpr int64_t kDefaultDeadlineMicros = 9000;

    struct Kind {
        uint8_t cmd1 = 0;
        uint8_t cmd2 = 0;
        std::string name;
        DurationStats replies;
        int64_t late = 0;      // replies later than the deadline
        int64_t unjudged = 0;  // replies timed on stamps too loose to judge
    };

    // What a reply turned out to be; micros is kNoStamp when it answered nothing measurable.
    struct Answer {
        int64_t micros = kNoStamp;
        bool late = false;
        bool judged = false;
        const Kind* kind = nullptr;
    };

    // The user's deadline: from now on replies are judged against it whatever the stamps'
    // uncertainty.
    void setDeadlineMicros(int64_t micros) {
        deadline_ = micros > 0 ? micros : 1;
        deadlineAsked_ = true;
        ++revision_;
    }
    int64_t deadlineMicros() const { return deadline_; }
    bool deadlineAsked() const { return deadlineAsked_; }
    // True when stamps of this precision are judged: a bound is known, or the user asked.
    bool judges(StampPrecision precision) const { return precision.known() || deadlineAsked_; }

    // A command has been received whole; its name as the analyser decoded it, and how precise
    // its stamps are.
    void command(const Frame& frame, std::string_view name, int64_t firstStamp, int64_t lastStamp,
                 StampPrecision precision = {});
    // A reply has begun at firstStamp. True when a command awaits its reply.
    Answer reply(int64_t firstStamp, StampPrecision precision = {});
    bool awaitingReply() const { return pending_ >= 0; }
    // The last byte's stamp of the command that awaits its reply (kNoStamp: none).
    int64_t pendingStamp() const { return pending_ >= 0 ? pendingStamp_ : kNoStamp; }

    const std::vector<Kind>& kinds() const { return kinds_; }
    const DurationStats& all() const { return all_; }
    int64_t late() const { return late_; }
    // Replies timed but not judged: their stamps' uncertainty has no bound.
    int64_t unjudged() const { return unjudged_; }
    // The controller's polling rhythm: intervals between position requests.
    const IntervalStats& polling() const { return polling_; }
    uint64_t revision() const { return revision_; }
    void reset();

  private:
    int64_t deadline_ = kDefaultDeadlineMicros;
    bool deadlineAsked_ = false;
    std::vector<Kind> kinds_;
    DurationStats all_;
    int64_t late_ = 0;
    int64_t unjudged_ = 0;
    IntervalStats polling_;
    int64_t lastPositionRequest_ = kNoStamp;
    int pending_ = -1;  // the kind awaiting a reply
    int64_t pendingStamp_ = kNoStamp;
    StampPrecision pendingPrecision_{};
    uint64_t revision_ = 0;
};

}  // namespace kt1
