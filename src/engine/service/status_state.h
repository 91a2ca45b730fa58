#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/frame.h"
#include "engine/service/service_output.h"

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
        scratch_.reserve(16);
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
    // --- the window's own controls ---
    static constexpr int kMcnItems = 7;
    // The Mcn radio group's items; the request carries the item's index minus one.
    static constexpr std::string_view kMcnNames[kMcnItems] = {"Mast", "Sel", "A", "B",
                                                              "C",    "D",   "E"};

    // GQQX lit: the GQ family's bit labels and the Mcn choice; dark: the ZM family's.
    bool gqqx() const { return gqqx_; }
    void setGqqx(bool lit) {
        if (lit != gqqx_) ++revision_;
        gqqx_ = lit;
    }
    void toggleGqqx() { setGqqx(!gqqx_); }
    // "On": the polling tick asks for the report instead of its own polling.
    bool son() const { return son_; }
    void toggleReportPolling() {
        son_ = !son_;
        ++revision_;
    }
    int mcn() const { return mcn_; }
    void setMcn(int index) {
        if (index < 0 || index >= kMcnItems || index == mcn_) return;
        mcn_ = index;
        ++revision_;
    }
    // The Mcn choice is shown only with the GQ labels.
    bool mcnShown() const { return gqqx_; }
    // The label beside lamp sNB in the chosen set; empty for bits 1 and 0 of status byte 2,
    // which stat210 covers.
    static std::string_view bitLabel(bool gqSet, int statusByte, int bit);
    std::string_view bitLabel(int statusByte, int bit) const {
        return bitLabel(gqqx_, statusByte, bit);
    }

    // The polling tick's turn (the window is shown): with "On" lit sends 01 B5 with the
    // machine byte and returns true.
    bool pollStep(ServiceOutput& out) const;
    void sendStop(ServiceOutput& out) const;
    void sendPlay(ServiceOutput& out) const;

    // Lamp sNB: status byte N (1 to 4), bit B (0 to 7).
    bool lamp(int statusByte, int bit) const {
        return (lamps_[static_cast<size_t>(statusByte - 1)] >> bit) & 1;
    }

    // Raised when a field, a lamp or a control changes; a report that repeats what is shown
    // leaves it, so a stopped machine polled on every tick costs the view nothing.
    uint64_t revision() const { return revision_; }

  private:
    std::string position_ = " 01:00:00:00*";
    std::string_view tally2_ = "Tally";
    std::array<uint8_t, kLampBytes> lamps_{};
    std::string_view stat210_ = "Bits 1 & 2";
    std::string se_ = "SyncErr";
    std::string id_ = "ID";
    bool gqqx_ = true;
    bool son_ = false;
    int mcn_ = 1;  // "Sel"
    uint64_t revision_ = 0;
    std::string scratch_;  // a field's new text, compared with the shown one
};

}  // namespace kt1
