#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/frame.h"

namespace kt1 {

// Counts of what the frame path handled since the analyser was made, for whoever reads them
// now and then (the metrics): frames by table and by kind, Naks by reason, skipped bytes.
// They never wrap and no clearing of the tables resets them.
class FrameCounts {
  public:
    static constexpr size_t kKinds = 16 * 256;  // group * 256 + CMD-2
    // The eight bits of a Nak's DATA-1, low bit first, then Naks with none set.
    static constexpr size_t kNakReasons = 9;

    struct Kind {
        uint16_t kind = 0;  // group * 256 + CMD-2
        uint64_t frames = 0;
    };

    FrameCounts() { seen_.reserve(64); }

    // Two increments a frame; a kind's first frame also gives it its place.
    void frame(const Frame& frame, TableId table) {
        ++perTable_[static_cast<size_t>(table)];
        const auto kind = static_cast<size_t>(frame.group() << 8 | frame.cmd2());
        uint16_t& place = place_[kind];
        if (place == 0) [[unlikely]] {
            seen_.push_back({static_cast<uint16_t>(kind), 0});
            place = static_cast<uint16_t>(seen_.size());
        }
        ++seen_[place - 1u].frames;
    }
    void nak(uint8_t reasons) {
        if (reasons == 0) ++naks_[kNakReasons - 1];
        for (size_t bit = 0; bit < 8; ++bit)
            if (reasons & (1u << bit)) ++naks_[bit];
    }
    void skipped() { ++skipped_; }

    uint64_t frames(TableId table) const { return perTable_[static_cast<size_t>(table)]; }
    // The kinds seen, in the order of their first frame.
    const std::vector<Kind>& kinds() const { return seen_; }
    // A kind's index in kinds(); only for a kind seen already.
    size_t placeOf(size_t kind) const { return place_[kind] - 1u; }
    uint64_t kindFrames(size_t kind) const {
        const uint16_t place = place_[kind];
        return place ? seen_[place - 1u].frames : 0;
    }
    const std::array<uint64_t, kNakReasons>& naks() const { return naks_; }
    uint64_t skippedBytes() const { return skipped_; }

  private:
    std::array<uint64_t, 3> perTable_{};
    std::vector<Kind> seen_;
    // One past a kind's place in seen_ (0: not seen yet).
    std::array<uint16_t, kKinds> place_{};
    std::array<uint64_t, kNakReasons> naks_{};
    uint64_t skipped_ = 0;
};

}  // namespace kt1
