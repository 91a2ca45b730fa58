#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/base/frame.h"

namespace kt1 {

// The always-running record of received frames, markers and skipped bytes. A frame is kept
// as its bytes and its seconds stamp, other lines as text; the text of a line is made only
// when it is read. Slots are allocated once; a line is cut to 255 characters and a full ring
// drops its oldest line.
class TraceRing {
  public:
    static constexpr int kSlots = 2048;
    static constexpr int kLineMax = 255;

    TraceRing();

    // A frame's line: " SS.mmm   " (the seconds stamp of its batch), then its bytes as
    // appendFrameLine writes them.
    void addFrame(const Frame& frame, const char (&seconds)[6]);
    void add2trace(std::string_view text);
    // Number of lines held, at most kSlots - 1.
    int size() const { return (head_ - tail_) & (kSlots - 1); }
    // Line i, 0 being the oldest; i is below size().
    std::string line(int i) const;
    // Line i appended to `out`, for readers of many lines that reuse one string.
    void appendLine(int i, std::string& out) const;
    void clear() { tail_ = head_; }
    // Counts every line ever added, so views can tell that the ring moved.
    uint64_t revision() const { return revision_; }

  private:
    // A frame whose dialect turned it keeps its sender.
    enum class Kind : uint8_t { Frame, MachineFrame, ControllerFrame, Text, LongText };
    static constexpr size_t kStampSize = 6;
    static constexpr size_t kInlineText = 30;
    // 32 bytes, so the ring stays small enough to live in the cache. Left uninitialised: a
    // slot is read only after it was written, and a new analyser then touches only the pages
    // its lines fill.
    struct Slot {
        Kind kind;
        uint8_t length;  // a frame's byte count, or the text's length
        // A frame: its stamp, then its bytes. A text line up to kInlineText characters.
        std::array<char, kInlineText> data;
    };
    static_assert(kStampSize + kMaxFrameLength <= kInlineText);
    // Text lines longer than a slot holds (the marked lines), by slot; made on first use.
    using LongText = std::array<char, kLineMax>;

    Slot& next();

    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<LongText[]> longTexts_;
    int head_ = 0;
    int tail_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace kt1
