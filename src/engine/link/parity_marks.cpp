#include "engine/link/parity_marks.h"

namespace kt1 {

void ParityMarkDecoder::decode(const uint8_t* bytes, size_t n, Sink& sink) {
    static constexpr uint8_t kFF = 0xFF;
    size_t runStart = 0;
    auto flush = [&](size_t end) {
        if (end > runStart) sink.data(bytes + runStart, end - runStart);
    };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        switch (state_) {
            case State::Plain:
                if (b == kFF) {
                    flush(i);
                    runStart = i + 1;
                    state_ = State::AfterFF;
                }
                break;
            case State::AfterFF:
                runStart = i + 1;
                if (b == kFF) {
                    sink.data(&kFF, 1);
                    state_ = State::Plain;
                } else if (b == 0x00) {
                    state_ = State::AfterFF00;
                } else {
                    // Not a marking the terminal writes: keep both bytes as they came.
                    sink.data(&kFF, 1);
                    runStart = i;
                    state_ = State::Plain;
                }
                break;
            case State::AfterFF00:
                sink.error(b, b == 0x00 ? LineError::Break : LineError::ParityOrFraming);
                runStart = i + 1;
                state_ = State::Plain;
                break;
        }
    }
    if (state_ == State::Plain) flush(n);
}

}  // namespace kt1
