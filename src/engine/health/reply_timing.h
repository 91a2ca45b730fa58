#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/exchange.h"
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

// Reply times per request: the exchanges' reply times, by what was asked (CMD-1, CMD-2 and,
// for a current time sense or a status sense, its source or its addresses), and the
// controller's polling rhythm. Commands that had no reply add nothing. The verdicts are the
// exchange layer's; the deadline kept here is the one it judges by.
class ReplyTiming {
  public:
    static constexpr int64_t kDefaultDeadlineMicros = 9000;

    struct Kind {
        uint8_t cmd1 = 0;
        uint8_t cmd2 = 0;
        Request request;
        std::string name;
        DurationStats replies;
        int64_t late = 0;      // replies later than the deadline
        int64_t unjudged = 0;  // replies timed on stamps too loose to judge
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

    // A command has been received whole, named as the analyser decoded it.
    void command(const FrameEvent& command, std::string_view name);
    // A VDCP command has been received whole (its first byte at `firstMicros`): its kind gets a
    // row of its own, and its position requests join the polling rhythm.
    void vdcpCommand(const Request& request, std::string_view name, int64_t firstMicros);
    // An exchange closed. The kind it was filed under; null when it was not timed.
    const Kind* add(const Exchange& exchange);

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
    Kind* kindOf(const Request& request);
    void addKind(const Request& request, std::string_view name);
    void positionRequest(int64_t firstMicros);

    int64_t deadline_ = kDefaultDeadlineMicros;
    bool deadlineAsked_ = false;
    std::vector<Kind> kinds_;
    DurationStats all_;
    int64_t late_ = 0;
    int64_t unjudged_ = 0;
    IntervalStats polling_;
    int64_t lastPositionRequest_ = kNoStamp;
    uint64_t revision_ = 0;
};

// The name a request's timing row goes by: the analyser's name of the command, and for a
// current time sense the source it asks for, as its reply is named ("Rq Timer-2 Poz"), and for
// a status sense the addresses ("Rq Status 0-14").
std::string timingName(const Request& request, std::string_view commandName);

}  // namespace kt1
