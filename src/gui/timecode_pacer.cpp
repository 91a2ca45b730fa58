#include "gui/timecode_pacer.h"

#include <algorithm>
#include <utility>

namespace kt1 {

namespace {
// Room for the window thread being a little late with a hand-over.
constexpr int64_t kHandOverSlackMicros = 4000;
}  // namespace

TimecodePacer::TimecodePacer(int handOverMs)
    : leadMicros_(int64_t{handOverMs} * 1000 + kHandOverSlackMicros) {}

void TimecodePacer::arrived(std::string text, int64_t arrivedMicros) {
    if (lastArrived_ >= 0) {
        const int64_t interval = arrivedMicros - lastArrived_;
        if (interval >= kPeriodLowMicros && interval <= kPeriodHighMicros) {
            // A running mean over about 16 frames: the poll's lateness averages out.
            period_ = periodKnown_ == 0 ? interval : period_ + (interval - period_) / 16;
            ++periodKnown_;
        } else if (interval > kPeriodHighMicros) {
            periodKnown_ = 0;  // stopped, or a new rate
        }
    }
    lastArrived_ = arrivedMicros;

    const int64_t earliest = arrivedMicros + leadMicros_;
    int64_t due = earliest;
    if (periodMicros() > 0 && lastDue_ >= 0 && earliest - lastDue_ < 2 * period_) {
        // On the beat; the beat creeps towards the arrivals so that the wait stays short.
        const int64_t beat = lastDue_ + period_;
        if (beat > earliest) due = beat - (beat - earliest) / 16;
    }
    if (lastDue_ >= 0) due = std::max(due, lastDue_ + kGapMicros);
    if (!waiting_.empty() && (due - earliest > kGapMicros || waiting_.size() >= kWaitingMax)) {
        // Faster than anything can be watched: the newest takes the place of the last waiting.
        waiting_.back().shown = {std::move(text), arrivedMicros};
        ++skipped_;
        return;
    }
    waiting_.push_back({{std::move(text), arrivedMicros}, due});
    lastDue_ = due;
}

int64_t TimecodePacer::nextDueMicros() const {
    return waiting_.empty() ? -1 : waiting_.front().dueMicros;
}

std::optional<TimecodePacer::Shown> TimecodePacer::take(int64_t nowMicros) {
    if (waiting_.empty() || waiting_.front().dueMicros > nowMicros) return std::nullopt;
    Shown shown = std::move(waiting_.front().shown);
    waiting_.pop_front();
    // Any other already due would show for no time at all.
    while (!waiting_.empty() && waiting_.front().dueMicros <= nowMicros) {
        shown = std::move(waiting_.front().shown);
        waiting_.pop_front();
        ++skipped_;
    }
    return shown;
}

}  // namespace kt1
