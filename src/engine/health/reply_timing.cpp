#include "engine/health/reply_timing.h"

#include <algorithm>
#include <cmath>

#include "engine/base/codes.h"

namespace kt1 {

void DurationStats::add(int64_t micros) {
    if (micros < 0) micros = 0;
    if (count_ == 0 || micros < min_) min_ = micros;
    if (count_ == 0 || micros > max_) max_ = micros;
    ++count_;
    sum_ += micros;
    ++bins_[static_cast<size_t>(std::min<int64_t>(micros / kBinMicros, kBins))];
    ++byMilli_[static_cast<size_t>(std::min<int64_t>((micros + 999) / 1000, kMillis + 1))];
}

int64_t DurationStats::medianMicros() const {
    if (count_ == 0) return 0;
    const int64_t half = (count_ + 1) / 2;
    int64_t seen = 0;
    for (size_t i = 0; i < bins_.size(); ++i) {
        seen += bins_[i];
        if (seen < half) continue;
        if (static_cast<int>(i) == kBins) return max_;
        const int64_t middle = static_cast<int64_t>(i) * kBinMicros + kBinMicros / 2;
        return std::clamp(middle, min_, max_);
    }
    return max_;
}

int64_t DurationStats::countBetween(int64_t fromMicros, int64_t toMicros) const {
    int64_t n = 0;
    for (size_t i = 0; i < bins_.size(); ++i) {
        const int64_t start = static_cast<int64_t>(i) * kBinMicros;
        if (start >= fromMicros && start < toMicros) n += bins_[i];
    }
    return n;
}

double IntervalStats::jitterMicros() const {
    return count > 1 ? std::sqrt(m2_ / static_cast<double>(count - 1)) : 0.0;
}

void IntervalStats::add(int64_t micros) {
    if (count == 0 || micros < minMicros) minMicros = micros;
    if (count == 0 || micros > maxMicros) maxMicros = micros;
    ++count;
    const double x = static_cast<double>(micros);
    const double delta = x - meanMicros;
    meanMicros += delta / static_cast<double>(count);
    m2_ += delta * (x - meanMicros);
}

void ReplyTiming::command(const Frame& frame, std::string_view name, int64_t firstStamp,
                          int64_t lastStamp, StampPrecision precision) {
    pending_ = -1;
    if (lastStamp == kNoStamp) return;
    if (frame.group() == group::kSenseRequest && frame.cmd2() == cmd2::kCurrentTimeSense &&
        firstStamp != kNoStamp) {
        if (lastPositionRequest_ != kNoStamp) {
            polling_.add(firstStamp - lastPositionRequest_);
            ++revision_;
        }
        lastPositionRequest_ = firstStamp;
    }
    size_t i = 0;
    while (i < kinds_.size() && (kinds_[i].cmd1 != frame.cmd1() || kinds_[i].cmd2 != frame.cmd2()))
        ++i;
    if (i == kinds_.size()) {
        Kind k;
        k.cmd1 = frame.cmd1();
        k.cmd2 = frame.cmd2();
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        k.name = name;
        kinds_.push_back(std::move(k));
    }
    pending_ = static_cast<int>(i);
    pendingStamp_ = lastStamp;
    pendingPrecision_ = precision;
}

ReplyTiming::Answer ReplyTiming::reply(int64_t firstStamp, StampPrecision precision) {
    Answer answer;
    if (pending_ < 0 || firstStamp == kNoStamp) {
        pending_ = -1;
        return answer;
    }
    Kind& kind = kinds_[static_cast<size_t>(pending_)];
    pending_ = -1;
    answer.micros = std::max<int64_t>(0, firstStamp - pendingStamp_);
    const StampPrecision both = looser(pendingPrecision_, precision);
    answer.judged = judges(both);
    answer.late = answer.judged && answer.micros > deadline_ + (both.known() ? both.micros : 0);
    answer.kind = &kind;
    kind.replies.add(answer.micros);
    all_.add(answer.micros);
    if (answer.late) {
        ++kind.late;
        ++late_;
    }
    if (!answer.judged) {
        ++kind.unjudged;
        ++unjudged_;
    }
    ++revision_;
    return answer;
}

void ReplyTiming::reset() {
    const int64_t deadline = deadline_;
    const bool asked = deadlineAsked_;
    const uint64_t revision = revision_;
    *this = ReplyTiming();
    deadline_ = deadline;
    deadlineAsked_ = asked;
    revision_ = revision + 1;
}

}  // namespace kt1
