#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kt1 {

// The always-running record of received frames, markers and skipped bytes. Slots are
// allocated once; a line is cut to 255 characters and a full ring drops its oldest line.
class TraceRing {
  public:
    static constexpr int kSlots = 2048;
    static constexpr int kLineMax = 255;

    TraceRing();

    void add2trace(std::string_view text);
    // Number of lines held, at most kSlots - 1.
    int size() const { return (head_ - tail_) & (kSlots - 1); }
    // Line i, 0 being the oldest; i is below size().
    std::string_view line(int i) const;
    void clear() { tail_ = head_; }
    // Counts every line ever added, so views can tell that the ring moved.
    uint64_t revision() const { return revision_; }

  private:
    // Left uninitialised: a slot is read only after it was written, and a new analyser then
    // touches only the pages its lines fill.
    struct Slot {
        uint8_t length;
        std::array<char, kLineMax> text;
    };
    std::unique_ptr<Slot[]> slots_;
    int head_ = 0;
    int tail_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace kt1
