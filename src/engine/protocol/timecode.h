#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/frame.h"

namespace kt1 {

inline constexpr uint8_t kDropFrameBit = 0x40;  // in a timecode's frames byte

// Timecode text of four BCD bytes (frames, seconds, minutes, hours) as HH:MM:SS:FF, with ";"
// between the fields for drop-frame timecode and a trailing "*" when the hours byte carries
// its marker bit. Other flag bits are masked off. Appended to `out`.
void sony2string(uint8_t frames, uint8_t seconds, uint8_t minutes, uint8_t hours, bool dropFrame,
                 std::string& out);
// The longest text sony2string makes.
inline constexpr size_t kLongestTimecodeText = 12;
// sony2string's text written from `to` on; returns where it ends.
char* writeTimecode(uint8_t frames, uint8_t seconds, uint8_t minutes, uint8_t hours, bool dropFrame,
                    char* to);

// The timecode of a position reply (DATA-1 to DATA-4); takes `dropFrame` from DATA-1.
void gettc(const Frame& frame, bool& dropFrame, std::string& out);

// The main window's position label and the drop-frame state of the last position shown.
// Position replies come many times a second but the label is read far less often (trace lines,
// the window's refresh), so its text is made when it is read.
class PositionDisplay {
  public:
    PositionDisplay() { label_.reserve(16); }

    // Shows the frame's timecode behind one blank.
    void updposition(const Frame& frame) {
        std::array<uint8_t, 4> timecode;
        for (size_t i = 0; i < 4; ++i) timecode[i] = frame.data(static_cast<int>(i));
        if (changes_ == 0 || shownBits(timecode) != shownBits(timecode_)) ++changes_;
        timecode_ = timecode;
        dropFrame_ = (timecode_[0] & kDropFrameBit) != 0;
        stale_ = true;
    }

    const std::string& label() const {
        if (stale_) {
            label_.assign(1, ' ');
            sony2string(timecode_[0], timecode_[1], timecode_[2], timecode_[3], dropFrame_, label_);
            stale_ = false;
        }
        return label_;
    }
    bool DropFrame() const { return dropFrame_; }
    // The last position's four bytes as they came (DATA-1 frames ... DATA-4 hours).
    const std::array<uint8_t, 4>& timecode() const { return timecode_; }
    // Distinct positions in a row so far: a machine that plays at 25 frames a second brings 25
    // a second, however often it is asked. Views that show every one count against it.
    uint64_t changes() const { return changes_; }

  private:
    // The bits the label shows: two positions that differ only in the others look the same.
    static std::array<uint8_t, 4> shownBits(const std::array<uint8_t, 4>& t) {
        return {static_cast<uint8_t>(t[0] & 0x7F), static_cast<uint8_t>(t[1] & 0x7F),
                static_cast<uint8_t>(t[2] & 0x7F), static_cast<uint8_t>(t[3] & 0xBF)};
    }

    std::array<uint8_t, 4> timecode_{};
    bool dropFrame_ = false;
    uint64_t changes_ = 0;
    mutable bool stale_ = false;
    mutable std::string label_ = " 01:00:00:00*";
};

}  // namespace kt1
