#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/line_error.h"
#include "engine/base/read_stamp.h"
#include "engine/link/parity_marks.h"
#include "engine/link/tap_merger.h"

namespace kt1 {

// What a serial receiver (or a tap's two) read, on its way into the analyser: parity
// markings become line errors, and a tap's two sides are merged frame by frame. Every read
// keeps its stamp on the way through.
class LineIntake : private ParityMarkDecoder::Sink, private TapMerger::Sink {
  public:
    class Sink {
      public:
        virtual ~Sink() = default;
        // Good bytes in the link's order, with the stamp of the read they came in and the
        // count of that read's bytes behind them.
        virtual void intake(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                            int64_t after) = 0;
        // A byte the receiver marked as bad.
        virtual void intakeError(uint8_t byte, LineError error) = 0;
    };

    // tap: two receivers, one per wire pair, whose frames are merged.
    LineIntake(Sink& sink, bool tap) : sink_(sink), merger_(*this), tap_(tap) {}

    // One read of receiver `source` (0 or 1); parityMarked when the terminal marks errors.
    // moreInRound: a tap's other receiver was ready at the same moment and its read follows;
    // the frames both complete are merged once it has come (see TapMerger).
    void read(int source, const uint8_t* bytes, size_t n, const ReadStamp& stamp, bool parityMarked,
              bool moreInRound = false);

    // The input ended: frames a tap holds back go on.
    void finish();

  private:
    void data(const uint8_t* bytes, size_t n) override;
    void error(uint8_t byte, LineError error) override;
    void deliver(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t after) override;

    Sink& sink_;
    ParityMarkDecoder decoders_[2];
    TapMerger merger_;
    bool tap_;
    int source_ = 0;
    ReadStamp stamp_;
};

}  // namespace kt1
