#include "engine/session/line_intake.h"

namespace kt1 {

void LineIntake::read(int source, const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                      bool parityMarked, bool moreInRound) {
    source_ = source ? 1 : 0;
    stamp_ = stamp;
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
        sink_.intake(bytes, n, stamp_, 0);
    }
}

void LineIntake::error(uint8_t byte, LineError error) {
    sink_.intakeError(byte, error);
}

void LineIntake::deliver(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t after) {
    sink_.intake(bytes, n, stamp, after);
}

}  // namespace kt1
