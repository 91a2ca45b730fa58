#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/frame.h"
#include "engine/service/service_output.h"

namespace kt1 {

// The data window: four address slots read in turn by the polling tick, the captions that
// memory and EEPROM replies fill, slot 0's history and its one-byte write.
class DataWindow {
  public:
    static constexpr int kSlots = 4;
    static constexpr size_t kHistoryKept = 32;

    DataWindow();

    // --- replies (whether the window is shown or not) ---
    // 1X B4: the first `byteCount` data bytes go to the caption of the slot last asked for;
    // slot 0 also keeps a history of its changing values.
    void memoryReply(const Frame& frame);
    // 1X B7: the byte read goes to slot 3's caption, whatever the current slot.
    void eepromReply(const Frame& frame);

    // Bytes shown per memory reply, 1 to 4; any other value shows nothing.
    int byteCount() const { return byteCount_; }
    // The slot whose turn it was last, 0 to 3.
    int currentSlot() const { return currentSlot_; }
    // The slot whose address was asked for last, the one a memory reply fills. It differs from
    // currentSlot after slot 0's address stood in for a slot that had none.
    int replySlot() const { return replySlot_; }
    // As after a request for `slot`'s own address: the next memory reply fills it, and the
    // next turn is the slot after it.
    void setAskedSlot(int slot) { currentSlot_ = replySlot_ = slot; }

    // --- the controls ---
    // A change of an address field: its text read as hexadecimal, 0 when it is not one (an
    // emptied field gives 0).
    void setAddressText(int slot, std::string_view text);
    // A click on the slot's frame: the field is emptied and the slot has no address.
    void clearSlot(int slot);
    std::optional<uint32_t> address(int slot) const { return slots_[index(slot)].address; }
    const std::string& addressText(int slot) const { return slots_[index(slot)].addressText; }
    void setEnabled(int slot, bool on) { slots_[index(slot)].enabled = on; }
    bool enabled(int slot) const { return slots_[index(slot)].enabled; }
    // "EEP": slot 3 reads the EEPROM.
    bool eeprom() const { return eeprom_; }
    void setEeprom(bool on) { eeprom_ = on; }
    // Slot 0's data field: the value a write sends, none until the field is first changed.
    void setDataText(std::string_view text);
    const std::string& dataText() const { return dataText_; }
    // "Every Frame" lit: a request every tick; dark: every second tick.
    bool eframe() const { return eframe_; }
    void toggleEveryFrame() {
        eframe_ = !eframe_;
        ++revision_;
    }
    // "Stop/Run" lit: the polling tick sends requests while the window is shown.
    bool datarun() const { return datarun_; }
    void toggleRun() {
        datarun_ = !datarun_;
        ++revision_;
    }
    // The byte count list's text; text that is not 1 to 4 shows nothing.
    void setByteCountText(std::string_view text);
    // The window became the active window: the byte count returns to 1.
    void resetByteCount() { byteCount_ = 1; }
    // "Clear": the history and the four captions are emptied.
    void clear();
    // "Write": 03 B6 with the value's low byte and slot 0's address, when both are set.
    void writeData(ServiceOutput& out) const;

    // The polling tick's turn (window shown, "Stop/Run" lit): true when a read went out.
    bool requestStep(ServiceOutput& out);

    const std::string& caption(int slot) const { return captions_[index(slot)]; }
    const std::string& history() const { return history_; }
    // Raised when a caption, the history or a lit button changes.
    uint64_t revision() const { return revision_; }

  private:
    struct Slot {
        std::string addressText;
        std::optional<uint32_t> address;
        bool enabled = false;
    };
    static size_t index(int slot) { return static_cast<size_t>(slot & (kSlots - 1)); }

    std::array<std::string, kSlots> captions_;
    std::array<Slot, kSlots> slots_;
    std::string history_;
    std::string value_;
    std::string dataText_;
    std::optional<uint32_t> data_;
    int byteCount_ = 1;
    int currentSlot_ = 1;
    int replySlot_ = 1;
    bool eeprom_ = false;
    bool eframe_ = false;
    bool datarun_ = false;
    bool skip_ = false;
    uint64_t revision_ = 0;
};

}  // namespace kt1
