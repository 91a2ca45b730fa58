#include "engine/link/frame_assembler.h"

#include <algorithm>

namespace kt1 {

void FrameAssembler::addRun(size_t n, const ReadStamp& stamp, int64_t after) {
    if (n == 0) return;
    Run& last = runs_[newest_];
    // Untimed bytes one by one (or a read fed in pieces without a stamp) make one run.
    if (received_ > 0 && !stamp.timed() && !last.stamp.timed() && last.after == 0 && after == 0 &&
        last.end == received_ && last.stamp.msOfDay == stamp.msOfDay) {
        last.end += n;
    } else {
        newest_ = (newest_ + 1) % kRuns;
        runs_[newest_] = Run{received_ + n, after, stamp};
    }
    received_ += n;
}

const FrameAssembler::Run& FrameAssembler::runOf(uint64_t at) const {
    size_t i = newest_;
    for (size_t k = 0; k + 1 < kRuns; ++k) {
        const size_t before = (i + kRuns - 1) % kRuns;
        if (runs_[before].end <= at) break;
        i = before;
    }
    return runs_[i];
}

ByteTime FrameAssembler::timeOf(uint64_t at) const {
    const Run& r = runOf(at);
    return byteTimeOf(r.stamp, static_cast<int64_t>(r.end - 1 - at) + r.after);
}

FrameTimes FrameAssembler::timesOf(int length) const {
    FrameTimes t;
    const uint64_t from = consumed_;
    const uint64_t to = consumed_ + static_cast<uint64_t>(length) - 1;
    const Run* run = &runOf(from);
    t.first = byteTimeOf(run->stamp, static_cast<int64_t>(run->end - 1 - from) + run->after);
    t.precision = run->stamp.precision;
    if (run->end > to) {
        // The usual case: the whole frame came in one read.
        t.last = byteTimeOf(run->stamp, static_cast<int64_t>(run->end - 1 - to) + run->after);
        return t;
    }
    // Across each change of read, the silence between the last byte of one and the first of
    // the next.
    while (run->end <= to) {
        const ByteTime before = byteTimeOf(run->stamp, run->after);
        const Run* next = &runOf(run->end);
        const ByteTime after =
            byteTimeOf(next->stamp, static_cast<int64_t>(next->end - 1 - run->end) + next->after);
        if (before.timed() && after.timed()) {
            t.gapMicros = std::max(t.gapMicros,
                                   after.steadyMicros - before.steadyMicros - charactersMicros(1));
        }
        t.precision = looser(t.precision, next->stamp.precision);
        run = next;
    }
    t.last = byteTimeOf(run->stamp, static_cast<int64_t>(run->end - 1 - to) + run->after);
    return t;
}

void FrameAssembler::putrx(uint8_t b) {
    addRun(1, ReadStamp{}, 0);
    ring_.putrx(b);
}

void FrameAssembler::parsenewin(FrameSink& sink) {
    for (;;) {
        const int unread = ring_.unread();
        if (unread == 0) return;
        const int length = frameLength(ring_.at(0));
        if (length > unread) return;  // the rest has not arrived yet

        // A frame's bytes past its length are zero (a fixed-size clear costs less than a
        // clear of the rest).
        current_.bytes = {};
        unsigned sum = 0;
        for (int i = 0; i < length - 1; ++i) {
            const uint8_t b = ring_.at(i);
            current_.bytes[static_cast<size_t>(i)] = b;
            sum += b;
        }
        current_.length = length;
        const bool allZero = ring_.at(0) == 0 && ring_.at(1) == 0 && ring_.at(2) == 0;
        if (allZero || ring_.at(length - 1) != static_cast<uint8_t>(sum)) {
            const uint8_t b = ring_.at(0);
            const ByteTime at = timeOf(consumed_);
            ring_.advance(1);
            ++consumed_;
            sink.skipped(b, at);
            continue;
        }
        const FrameTimes times = timesOf(length);
        ring_.advance(length);
        consumed_ += static_cast<uint64_t>(length);
        current_.bytes[static_cast<size_t>(length - 1)] = static_cast<uint8_t>(sum);
        sink.parseinput(current_, times);
    }
}

namespace {

// A whole, valid frame starts at this offset of the unread bytes.
bool wholeFrameAt(const ReceiveRing& ring, int offset) {
    const int unread = ring.unread() - offset;
    if (unread < 3) return false;
    const int length = frameLength(ring.at(offset));
    if (length > unread) return false;
    if (ring.at(offset) == 0 && ring.at(offset + 1) == 0 && ring.at(offset + 2) == 0) return false;
    unsigned sum = 0;
    for (int i = 0; i < length - 1; ++i) sum += ring.at(offset + i);
    return ring.at(offset + length - 1) == static_cast<uint8_t>(sum);
}

}  // namespace

void FrameAssembler::finish(FrameSink& sink) {
    parsenewin(sink);
    for (;;) {
        bool later = false;
        for (int k = 1; k < ring_.unread() && !later; ++k) later = wholeFrameAt(ring_, k);
        if (!later) return;
        const uint8_t b = ring_.at(0);
        const ByteTime at = timeOf(consumed_);
        ring_.advance(1);
        ++consumed_;
        sink.skipped(b, at);
        parsenewin(sink);
    }
}

void FrameAssembler::clearrx(FrameSink& sink) {
    while (ring_.unread() > 0) {
        const uint8_t b = ring_.at(0);
        const ByteTime at = timeOf(consumed_);
        ring_.advance(1);
        ++consumed_;
        sink.skipped(b, at);
    }
}

void FrameAssembler::receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                             FrameSink& sink, int64_t after) {
    addRun(n, stamp, after);
    // The same as putting the bytes one by one and running the assembler whenever the ring is
    // full before the next byte, but filling the ring in runs.
    for (size_t i = 0; i < n;) {
        if (ring_.full()) parsenewin(sink);
        const size_t room = static_cast<size_t>(ReceiveRing::kCapacity - ring_.unread());
        const size_t run = std::min(room, n - i);
        ring_.putrx(bytes + i, static_cast<int>(run));
        i += run;
    }
    parsenewin(sink);
}

}  // namespace kt1
