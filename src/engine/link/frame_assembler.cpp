#include "engine/link/frame_assembler.h"

#include <algorithm>

namespace kt1 {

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
            ring_.advance(1);
            sink.skipped(b);
            continue;
        }
        ring_.advance(length);
        current_.bytes[static_cast<size_t>(length - 1)] = static_cast<uint8_t>(sum);
        sink.parseinput(current_);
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
        ring_.advance(1);
        sink.skipped(b);
        parsenewin(sink);
    }
}

void FrameAssembler::clearrx(FrameSink& sink) {
    while (ring_.unread() > 0) {
        const uint8_t b = ring_.at(0);
        ring_.advance(1);
        sink.skipped(b);
    }
}

void FrameAssembler::receive(const uint8_t* bytes, size_t n, FrameSink& sink) {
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
