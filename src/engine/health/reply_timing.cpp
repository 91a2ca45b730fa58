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

ReplyTiming::Kind* ReplyTiming::kindOf(const Request& request) {
    for (Kind& k : kinds_)
        if (k.request == request) return &k;
    return nullptr;
}

void ReplyTiming::command(const FrameEvent& command, std::string_view name) {
    const Frame& frame = command.frame;
    if (!command.last.timed()) return;
    if (frame.group() == group::kSenseRequest && frame.cmd2() == cmd2::kCurrentTimeSense)
        positionRequest(command.first.steadyMicros);
    addKind(Request::of(frame), name);
}

void ReplyTiming::vdcpCommand(const Request& request, std::string_view name, int64_t firstMicros) {
    // VDCP's position request: a sense request (type 3), CMD-2 06.
    constexpr uint8_t kVdcpPosition = 0x06;
    if (((request.cmd1 >> 4) & 0x7) == 3 && request.cmd2 == kVdcpPosition &&
        firstMicros != kNoStamp)
        positionRequest(firstMicros);
    addKind(request, name);
}

void ReplyTiming::positionRequest(int64_t firstMicros) {
    if (lastPositionRequest_ != kNoStamp) {
        polling_.add(firstMicros - lastPositionRequest_);
        ++revision_;
    }
    lastPositionRequest_ = firstMicros;
}

void ReplyTiming::addKind(const Request& request, std::string_view name) {
    if (kindOf(request)) return;
    Kind k;
    k.cmd1 = request.cmd1;
    k.cmd2 = request.cmd2;
    k.request = request;
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    k.name = timingName(request, name);
    kinds_.push_back(std::move(k));
}

const ReplyTiming::Kind* ReplyTiming::add(const Exchange& x) {
    if (!x.answered() || x.replyMicros == kNoStamp) return nullptr;
    Kind* kind = kindOf(x.request);
    if (!kind) return nullptr;
    kind->replies.add(x.replyMicros);
    all_.add(x.replyMicros);
    if (x.late) {
        ++kind->late;
        ++late_;
    }
    if (!x.judged) {
        ++kind->unjudged;
        ++unjudged_;
    }
    ++revision_;
    return kind;
}

std::string timingName(const Request& request, std::string_view commandName) {
    std::string name(commandName);
    if (request.detail == Request::Detail::Range) {
        name += ' ';
        if (request.count == 0) {
            name += "none";
        } else {
            name += std::to_string(request.start);
            if (request.count > 1) {
                name += '-';
                name += std::to_string(request.start + request.count - 1);
            }
        }
        return name;
    }
    if (request.detail != Request::Detail::Source) return name;
    // The sources the analyser names itself keep that name; the others are named as their
    // replies are.
    if (request.source == 0x01 || request.source == 0x02 || request.source == 0x1E) return name;
    static constexpr std::string_view kSources[] = {"LTC",     "VITC",     "Timer-1",
                                                    "Timer-2", "LTC USER", "VITC USER"};
    name = "Rq ";
    bool any = false;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(request.source & (1 << bit))) continue;
        if (any) name += '/';
        any = true;
        if (bit < 6) {
            name += kSources[bit];
        } else {
            name += "source ";
            name += static_cast<char>('0' + bit);
        }
    }
    if (!any) name += "nothing";
    name += " Poz";
    return name;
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
