#include "gui/timecode_pacer.h"

#include <algorithm>
#include <utility>

namespace kt1 {

void TimecodePacer::arrived(std::string text, int64_t arrivedMicros, int64_t notedMicros) {
    const int64_t noted = notedMicros >= 0 ? notedMicros : arrivedMicros;
    noted_.push_back(noted);
    if (noted_.size() > kBurst) noted_.pop_front();
    const bool burst =
        noted_.size() == kBurst && noted_.back() - noted_.front() < kFastSpan * kFastMicros;
    if (burst) {
        for (const int64_t at : lostNoted_) skippedFast_ += at >= noted_.front() ? 1 : 0;
        lostNoted_.clear();
    }
    lastInterval_ = 0;
    if (lastArrived_ >= 0) {
        const int64_t interval = arrivedMicros - lastArrived_;
        if (interval > kQuietMicros) beat_ = -1;  // stopped: the next is shown as it comes
        if (interval <= kSlowestMicros) lastInterval_ = interval;
    }
    recent_.push_back(arrivedMicros);
    if (recent_.size() > kFastSpan + 1) recent_.pop_front();
    const bool fast = burst || (recent_.size() == kFastSpan + 1 &&
                                recent_.back() - recent_.front() < kFastSpan * kFastMicros);
    // A frame period is learnt from play only: a wind's steps or a transport speeding up would
    // set the beat too fast. The period stays over a stop: a machine's frame rate does not
    // change when it stops.
    if (!fast && lastInterval_ >= kPeriodLowMicros && lastInterval_ <= kPeriodHighMicros) {
        // A running mean over about 16 frames: the poll's lateness averages out.
        period_ = periodKnown_ == 0 ? lastInterval_ : period_ + (lastInterval_ - period_) / 16;
        ++periodKnown_;
    }
    waiting_.push_back({{std::move(text), arrivedMicros}, lastArrived_, fast, burst, noted});
    if (fast) {
        // The span shows a fast run: the ones waiting within it that came soon after the one
        // before them were of it too; of a flood, all that wait.
        for (Waiting& w : waiting_) {
            if (burst || (w.shown.arrivedMicros > recent_.front() && w.previousArrived >= 0 &&
                          w.shown.arrivedMicros - w.previousArrived < kFastMicros))
                w.fast = true;
            w.burst = w.burst || burst;
        }
    }
    lastArrived_ = arrivedMicros;
    while (waiting_.size() > kWaitingMax) skipOne();
}

void TimecodePacer::skipOne() {
    // The first that came fast and has been overtaken; else, at play, the oldest.
    auto it =
        std::find_if(waiting_.begin(), waiting_.end() - 1, [](const Waiting& w) { return w.fast; });
    if (it == waiting_.end() - 1) it = waiting_.begin();
    if (it->fast) {
        ++skippedFast_;
    } else {
        lostNoted_.push_back(it->noted);
        if (lostNoted_.size() > kBurst) lostNoted_.pop_front();
    }
    ++skipped_;
    waiting_.erase(it);
}

int64_t TimecodePacer::nextMicros(int64_t nowMicros) const {
    if (!waiting_.empty()) return std::max(nowMicros, beat_);
    if (lastArrived_ < 0) return -1;
    // Nothing waits: the next is looked for until the machine has clearly stopped, from when it
    // is due (the beat, or for a machine moving slower than play most of its last interval) and
    // every kRetryMicros after; before the beat is known, every kProbeMicros.
    const int64_t period = periodMicros();
    const int64_t expected = std::max(period, lastInterval_);
    const int64_t lookFor = period > 0 ? 2 * expected : std::max(kQuietMicros, 2 * expected);
    if (nowMicros - lastArrived_ > lookFor) return -1;
    int64_t from = period > 0 ? beat_ : -1;
    if (lastInterval_ > period) from = std::max(from, lastArrived_ + lastInterval_ * 3 / 4);
    if (nowMicros < from) return from;
    return nowMicros + (period > 0 ? kRetryMicros : kProbeMicros);
}

std::optional<TimecodePacer::Shown> TimecodePacer::take(int64_t nowMicros) {
    if (waiting_.empty() || (beat_ >= 0 && nowMicros < beat_)) return std::nullopt;
    // One that came faster than frames and has been overtaken is no longer what the machine's
    // display shows: the newer one is.
    while (waiting_.size() > 1 && std::any_of(waiting_.begin(), waiting_.end() - 1,
                                              [](const Waiting& w) { return w.fast; }))
        skipOne();
    const int64_t previousArrived = waiting_.front().previousArrived;
    const bool burst = waiting_.front().burst;
    Shown shown = std::move(waiting_.front().shown);
    waiting_.pop_front();
    const int64_t sincePrevious = shown.arrivedMicros - previousArrived;
    shown.followsAtPlay = !burst && previousArrived >= 0 && previousArrived == lastTakenArrived_ &&
                          sincePrevious >= kPeriodLowMicros && sincePrevious <= kPeriodHighMicros;
    lastTakenArrived_ = shown.arrivedMicros;
    const int64_t period = periodMicros();
    if (period > 0) {
        // It waited this long for its beat: the next beat comes a little earlier when that was
        // longer than kAimMicros, a little later when shorter (the next would likely be late
        // and be looked for again and again). Behind the arrivals twice in a row (they came
        // faster than the beat, as a transport slowing to play brings them; once is a poll's
        // lateness), the beat goes back to them at once, or every timecode after would be
        // shown late.
        const int64_t waited = std::clamp<int64_t>(nowMicros - shown.arrivedMicros, 0, period);
        const int64_t behind = waited - kAimMicros;
        lateInARow_ = waited > kLateMicros ? lateInARow_ + 1 : 0;
        beat_ = nowMicros + period - (lateInARow_ >= 2 ? behind : behind / 8);
        // Behind after a busy moment: the waiting ones follow at half the period until caught up.
        if (!waiting_.empty()) beat_ = nowMicros + std::max(period / 2, kGapMicros);
    } else {
        beat_ = nowMicros + kGapMicros;
    }
    return shown;
}

}  // namespace kt1
