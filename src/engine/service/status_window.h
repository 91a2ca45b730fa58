#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/link/frame.h"

namespace kt1 {

// Fields of the position, tally and status window, filled by the interface's combined report
// (1X B5) whether the window is shown or not.
class StatusWindow {
  public:
    static constexpr int kLampBytes = 4;  // status bytes 1 to 4, eight lamps each

    StatusWindow() {
        position_.reserve(16);
        se_.reserve(8);
        id_.reserve(8);
    }

    // Shows a combined report. A report shorter than twelve data bytes fills only the fields
    // whose bytes it carries (a field it carries partly reads its missing bytes as 0); the
    // other fields keep what they showed.
    void showReply(const Frame& frame);

    const std::string& position() const { return position_; }
    std::string_view tally2() const { return tally2_; }
    std::string_view stat210() const { return stat210_; }
    const std::string& se() const { return se_; }
    const std::string& id() const { return id_; }
    // Lamp sNB: status byte N (1 to 4), bit B (0 to 7).
    bool lamp(int statusByte, int bit) const {
        return (lamps_[static_cast<size_t>(statusByte - 1)] >> bit) & 1;
    }

  private:
    std::string position_ = " 01:00:00:00*";
    std::string_view tally2_ = "Tally";
    std::array<uint8_t, kLampBytes> lamps_{};
    std::string_view stat210_ = "Bits 1 & 2";
    std::string se_ = "SyncErr";
    std::string id_ = "ID";
};

}  // namespace kt1
