#include "gui/timecode_pacer.h"

#include <algorithm>
#include <utility>

namespace kt1 {

void TimecodePacer::arrived(std::string text, int64_t arrivedMicros) {
    if (lastArrived_ >= 0) {
        const int64_t interval = arrivedMicros - lastArrived_;
        // A few in one read (a busy moment, an interface's batch) is no shuttle; many in a row
        // are.
        shortRun_ = interval < kPeriodLowMicros ? shortRun_ + 1 : 0;
        if (interval >= kPeriodLowMicros && interval <= kPeriodHighMicros) {
            // A running mean over about 16 frames: the poll's lateness averages out.
            period_ = periodKnown_ == 0 ? interval : period_ + (interval - period_) / 16;
            ++periodKnown_;
        } else if (interval > kQuietMicros) {
            periodKnown_ = 0;  // stopped, or a new rate
            beat_ = -1;
        }
    }
    waiting_.push_back({{std::move(text), arrivedMicros}, lastArrived_});
    lastArrived_ = arrivedMicros;
    while (waiting_.size() > kWaitingMax) skipOldest();
}

void TimecodePacer::skipOldest() {
    waiting_.pop_front();
    ++skipped_;
    if (shortRun_ >= kShortRunFast) ++skippedFast_;
}

int64_t TimecodePacer::nextMicros(int64_t nowMicros) const {
    if (!waiting_.empty()) return std::max(nowMicros, beat_);
    if (lastArrived_ < 0) return -1;
    // Nothing waits: the next is looked for until the machine has clearly stopped, at its beat
    // and every kRetryMicros after; before the beat is known, every kProbeMicros.
    const int64_t period = periodMicros();
    if (nowMicros - lastArrived_ > (period > 0 ? 2 * period : kQuietMicros)) return -1;
    if (period > 0 && nowMicros < beat_) return beat_;
    return nowMicros + (period > 0 ? kRetryMicros : kProbeMicros);
}

std::optional<TimecodePacer::Shown> TimecodePacer::take(int64_t nowMicros) {
    if (waiting_.empty() || (beat_ >= 0 && nowMicros < beat_)) return std::nullopt;
    // Faster than frames come: the newest is what the machine's display shows now.
    while (shortRun_ >= kShortRunFast && waiting_.size() > 1) skipOldest();
    const int64_t previousArrived = waiting_.front().previousArrived;
    Shown shown = std::move(waiting_.front().shown);
    waiting_.pop_front();
    const int64_t sincePrevious = shown.arrivedMicros - previousArrived;
    shown.followsAtPlay = previousArrived >= 0 && previousArrived == lastTakenArrived_ &&
                          sincePrevious >= kPeriodLowMicros && sincePrevious <= kPeriodHighMicros;
    lastTakenArrived_ = shown.arrivedMicros;
    const int64_t period = periodMicros();
    if (period > 0) {
        // It waited this long for its beat: the next beat comes a little earlier when that was
        // longer than kAimMicros, a little later when shorter (the next would likely be late
        // and be looked for again and again).
        const int64_t waited = std::clamp<int64_t>(nowMicros - shown.arrivedMicros, 0, period / 2);
        beat_ = nowMicros + period - (waited - kAimMicros) / 8;
        // Behind after a busy moment: the waiting ones follow at half the period until caught up.
        if (!waiting_.empty()) beat_ = nowMicros + std::max(period / 2, kGapMicros);
    } else {
        beat_ = nowMicros + kGapMicros;
    }
    return shown;
}

}  // namespace kt1
