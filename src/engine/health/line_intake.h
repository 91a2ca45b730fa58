#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/link/parity_marks.h"
#include "engine/link/tap_merger.h"

namespace kt1 {

class Analyser;

// What a serial receiver (or a tap's two) read, on its way into the analyser: parity
// markings become counted, traced line errors, and a tap's two sides are merged frame by
// frame. Every read carries its stamp.
class LineIntake : private ParityMarkDecoder::Sink, private TapMerger::Sink {
  public:
    // tap: two receivers, one per wire pair, whose frames are merged.
    LineIntake(Analyser& analyser, bool tap) : analyser_(analyser), merger_(*this), tap_(tap) {}

    // One read of receiver `source` (0 or 1); parityMarked when the terminal marks errors.
    // moreInRound: a tap's other receiver was ready at the same moment and its read follows;
    // the frames both complete are merged once it has come (see TapMerger).
    void read(int source, const uint8_t* bytes, size_t n, int64_t stampMicros, bool parityMarked,
              bool moreInRound = false);

    // The input ended: frames a tap holds back go on.
    void finish();

    // Sees every batch the analyser is handed, decoded and merged (a recording of the link).
    using Copy = std::function<void(const uint8_t* bytes, size_t n)>;
    void setCopy(Copy copy) { copy_ = std::move(copy); }

  private:
    void data(const uint8_t* bytes, size_t n) override;
    void error(uint8_t byte, LineError error) override;
    void deliver(const uint8_t* bytes, size_t n, int64_t stampMicros) override;
    void toAnalyser(const uint8_t* bytes, size_t n, int64_t stampMicros);

    Analyser& analyser_;
    ParityMarkDecoder decoders_[2];
    TapMerger merger_;
    bool tap_;
    int source_ = 0;
    int64_t stamp_ = 0;
    Copy copy_;
};

}  // namespace kt1
