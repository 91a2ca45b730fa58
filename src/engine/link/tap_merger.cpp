#include "engine/link/tap_merger.h"

#include <algorithm>
#include <cstring>

namespace kt1 {

void TapMerger::receive(int side, const uint8_t* bytes, size_t n, int64_t stampMicros,
                        bool moreInRound) {
    side = side ? 1 : 0;
    Side& s = sides_[static_cast<size_t>(side)];
    if (n > 0) latestStamp_ = std::max(latestStamp_, stampMicros);
    for (size_t i = 0; i < n; ++i) {
        if (s.length == 0) s.firstStamp = stampMicros;
        s.lastStamp = stampMicros;
        s.bytes[static_cast<size_t>(s.length++)] = bytes[i];
        cut(side, stampMicros);
    }
    if (!moreInRound) flush();
}

void TapMerger::cut(int side, int64_t stampMicros) {
    Side& s = sides_[static_cast<size_t>(side)];
    while (s.length > 0) {
        const int want = frameLength(s.bytes[0]);
        if (s.length < want) return;
        const bool zero = s.bytes[0] == 0 && s.bytes[1] == 0 && s.bytes[2] == 0;
        if (!zero && checksum(s.bytes.data(), static_cast<size_t>(want - 1)) ==
                         s.bytes[static_cast<size_t>(want - 1)]) {
            keep(side, want, stampMicros);
            s.length = 0;
            return;
        }
        // Not a frame: the first byte goes on alone and the rest is looked at again.
        keep(side, 1, stampMicros);
        std::memmove(s.bytes.data(), s.bytes.data() + 1, static_cast<size_t>(s.length - 1));
        --s.length;
    }
}

void TapMerger::keep(int side, int length, int64_t stampMicros) {
    const Side& s = sides_[static_cast<size_t>(side)];
    Piece& p = round_.emplace_back();
    std::memcpy(p.bytes.data(), s.bytes.data(), static_cast<size_t>(length));
    p.length = length;
    p.side = side;
    p.firstStamp = s.firstStamp;
    p.lastStamp = stampMicros;
    p.begunEarlier = s.firstStamp != stampMicros;
}

void TapMerger::flush() {
    release(false);
}

void TapMerger::finish() {
    release(true);
}

bool TapMerger::mustWait(const Piece& p) const {
    const Side& other = sides_[static_cast<size_t>(1 - p.side)];
    return other.length > 0 && other.firstStamp < p.firstStamp &&
           latestStamp_ - other.lastStamp < kStallMicros;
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
            } else if (a->begunEarlier && a->firstStamp != b->firstStamp) {
                side = a->firstStamp < b->firstStamp ? 0 : 1;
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
    sink_.deliver(p.bytes.data(), 1, p.firstStamp);
    if (p.length > 1) {
        sink_.deliver(p.bytes.data() + 1, static_cast<size_t>(p.length - 1), p.lastStamp);
        afterCommand_ = p.side == 0;
    }
}

}  // namespace kt1
