#include "engine/link/tap_merger.h"

#include <algorithm>

namespace kt1 {

void TapMerger::receive(int side, const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                        bool moreInRound) {
    side = side ? 1 : 0;
    Side& s = sides_[static_cast<size_t>(side)];
    if (n > 0) {
        latestStamp_ = std::max(latestStamp_, stamp.steadyMicros);
        s.lastRead = stamp.steadyMicros;
    }
    for (size_t i = 0; i < n; ++i) {
        s.bytes[static_cast<size_t>(s.length++)] =
            Byte{bytes[i], static_cast<int64_t>(n - 1 - i), rounds_, stamp};
        cut(side);
    }
    if (!moreInRound) flush();
}

void TapMerger::cut(int side) {
    Side& s = sides_[static_cast<size_t>(side)];
    while (s.length > 0) {
        const int want = frameLength(s.bytes[0].value);
        if (s.length < want) return;
        uint8_t frame[kMaxFrameLength];
        for (int i = 0; i < want; ++i) frame[i] = s.bytes[static_cast<size_t>(i)].value;
        const bool zero = frame[0] == 0 && frame[1] == 0 && frame[2] == 0;
        const bool whole =
            !zero && checksum(frame, static_cast<size_t>(want - 1)) == frame[want - 1];
        // Not a frame: the first byte goes on alone and the rest is looked at again.
        const int taken = whole ? want : 1;
        keep(side, taken);
        std::move(s.bytes.begin() + taken, s.bytes.begin() + s.length, s.bytes.begin());
        s.length -= taken;
    }
}

void TapMerger::keep(int side, int length) {
    const Side& s = sides_[static_cast<size_t>(side)];
    Piece& p = round_.emplace_back();
    std::copy_n(s.bytes.begin(), length, p.bytes.begin());
    p.length = length;
    p.side = side;
    p.first = s.bytes[0].steady();
    p.firstRound = s.bytes[0].round;
    p.begunEarlier = s.bytes[0].stamp.steadyMicros !=
                     s.bytes[static_cast<size_t>(length - 1)].stamp.steadyMicros;
}

void TapMerger::flush() {
    release(false);
    ++rounds_;
}

void TapMerger::finish() {
    // What a side still holds can never become a frame: its bytes go on one by one.
    for (int side = 0; side < 2; ++side) {
        Side& s = sides_[static_cast<size_t>(side)];
        while (s.length > 0) {
            keep(side, 1);
            std::move(s.bytes.begin() + 1, s.bytes.begin() + s.length, s.bytes.begin());
            --s.length;
        }
    }
    release(true);
}

bool TapMerger::mustWait(const Piece& p) const {
    const Side& other = sides_[static_cast<size_t>(1 - p.side)];
    if (other.length == 0 || other.bytes[0].steady() >= p.first) return false;
    // Stalled: nothing more of it for kStallMicros (in unsigned arithmetic, which cannot
    // overflow between any two stamps).
    return latestStamp_ <= other.lastRead ||
           static_cast<uint64_t>(latestStamp_) - static_cast<uint64_t>(other.lastRead) <
               static_cast<uint64_t>(kStallMicros);
}

void TapMerger::release(bool all) {
    // Each side's pieces keep their order; between the two sides the link's order decides.
    size_t next[2] = {0, 0};
    auto nextOf = [&](int side) -> Piece* {
        while (next[side] < round_.size() &&
               (round_[next[side]].side != side || round_[next[side]].delivered))
            ++next[side];
        return next[side] < round_.size() ? &round_[next[side]] : nullptr;
    };
    for (;;) {
        Piece* a = nextOf(0);
        Piece* b = nextOf(1);
        if (!a && !b) break;
        Piece* p = a ? a : b;
        if (a && b) {
            int side = 0;
            if (a->begunEarlier != b->begunEarlier) {
                side = a->begunEarlier ? 0 : 1;
            } else if (a->begunEarlier && a->first != b->first) {
                side = a->first < b->first ? 0 : 1;
            } else if (a->firstRound != b->firstRound) {
                side = a->firstRound < b->firstRound ? 0 : 1;
            } else {
                side = afterCommand_ ? 1 : 0;
            }
            p = side ? b : a;
        } else if (!all && mustWait(*p)) {
            break;
        }
        deliver(*p);
    }
    round_.erase(
        std::remove_if(round_.begin(), round_.end(), [](const Piece& p) { return p.delivered; }),
        round_.end());
}

void TapMerger::deliver(Piece& p) {
    p.delivered = true;
    // In runs of bytes that came in one read.
    for (int from = 0; from < p.length;) {
        const Byte& head = p.bytes[static_cast<size_t>(from)];
        int to = from + 1;
        while (to < p.length &&
               p.bytes[static_cast<size_t>(to)].stamp.steadyMicros == head.stamp.steadyMicros &&
               p.bytes[static_cast<size_t>(to)].after ==
                   p.bytes[static_cast<size_t>(to - 1)].after - 1)
            ++to;
        uint8_t run[kMaxFrameLength];
        for (int i = from; i < to; ++i) run[i - from] = p.bytes[static_cast<size_t>(i)].value;
        const Byte& tail = p.bytes[static_cast<size_t>(to - 1)];
        sink_.deliver(run, static_cast<size_t>(to - from), tail.stamp, tail.after);
        from = to;
    }
    if (p.length > 1) afterCommand_ = p.side == 0;
}

}  // namespace kt1
