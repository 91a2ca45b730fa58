#include "engine/health/line_intake.h"

#include "engine/app/analyser.h"

namespace kt1 {

void LineIntake::read(int source, const uint8_t* bytes, size_t n, int64_t stampMicros,
                      bool parityMarked, bool moreInRound) {
    source_ = source ? 1 : 0;
    stamp_ = stampMicros;
    if (parityMarked) {
        decoders_[source_].decode(bytes, n, *this);
    } else {
        data(bytes, n);
    }
    if (tap_ && !moreInRound) merger_.flush();
}

void LineIntake::finish() {
    if (tap_) merger_.finish();
}

void LineIntake::data(const uint8_t* bytes, size_t n) {
    if (tap_) {
        merger_.receive(source_, bytes, n, stamp_, true);
    } else {
        toAnalyser(bytes, n, stamp_);
    }
}

void LineIntake::error(uint8_t byte, LineError error) {
    analyser_.lineError(byte, error);
}

void LineIntake::deliver(const uint8_t* bytes, size_t n, int64_t stampMicros) {
    toAnalyser(bytes, n, stampMicros);
}

void LineIntake::toAnalyser(const uint8_t* bytes, size_t n, int64_t stampMicros) {
    if (copy_) copy_(bytes, n);
    analyser_.receive(bytes, n, stampMicros);
}

}  // namespace kt1
