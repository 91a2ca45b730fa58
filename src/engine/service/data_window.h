#pragma once

#include <array>
#include <string>

#include "engine/link/frame.h"

namespace kt1 {

// The data window's displays that memory and EEPROM replies fill: the captions of the four
// slots' check boxes, slot 0's history, and the two settings that steer a reply (how many
// bytes to show, which slot was asked last).
class DataWindow {
  public:
    static constexpr int kSlots = 4;
    static constexpr size_t kHistoryKept = 32;

    DataWindow();

    // 1X B4: the first `byteCount` data bytes go to the current slot's caption; slot 0 also
    // keeps a history of its changing values.
    void memoryReply(const Frame& frame);
    // 1X B7: the byte read goes to slot 3's caption, whatever the current slot.
    void eepromReply(const Frame& frame);

    // Bytes shown per memory reply, 1 to 4; any other value shows nothing.
    int byteCount = 1;
    // The slot the last request was for, 0 to 3.
    int currentSlot = 1;

    const std::string& caption(int slot) const { return captions_[static_cast<size_t>(slot)]; }
    const std::string& history() const { return history_; }

  private:
    std::array<std::string, kSlots> captions_;
    std::string history_;
    std::string value_;
};

}  // namespace kt1
