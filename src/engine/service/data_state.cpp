#include "engine/service/data_state.h"

#include "engine/protocol/text.h"

namespace kt1 {
namespace {

constexpr uint8_t kReadMemory = 0xB4;
constexpr uint8_t kReadEeprom = 0xB7;
constexpr uint8_t kWriteMemory = 0xB6;

}  // namespace

DataWindow::DataWindow() : captions_{"Progdata0", "Progdata1", "Progdata2", "Progdata3"} {
    history_.reserve(64);
    value_.reserve(16);
}

void DataWindow::memoryReply(const Frame& frame) {
    value_.clear();
    if (byteCount_ >= 1 && byteCount_ <= 4) {
        for (int i = 0; i < byteCount_; ++i) {
            if (i > 0) value_.push_back(' ');
            appendHex2(value_, frame.data(i));
        }
    }
    if (replySlot_ != 0) {
        if (replySlot_ < 1 || replySlot_ >= kSlots) return;
        std::string& caption = captions_[static_cast<size_t>(replySlot_)];
        if (caption == value_) return;
        caption = value_;
        ++revision_;
        return;
    }
    if (value_ == captions_[0]) return;
    ++revision_;
    captions_[0] = value_;
    if (history_.size() > kHistoryKept) history_.resize(kHistoryKept);
    history_.insert(0, ", ");
    history_.insert(0, value_);
}

void DataWindow::eepromReply(const Frame& frame) {
    value_.clear();
    appendHex2(value_, frame.data(0));
    std::string& slot3 = captions_[kSlots - 1];
    if (slot3 == value_) return;
    slot3 = value_;
    ++revision_;
}

void DataWindow::setAddressText(int slot, std::string_view text) {
    Slot& s = slots_[index(slot)];
    s.addressText.assign(text);
    s.address = parseHex(text).value_or(0);
}

void DataWindow::clearSlot(int slot) {
    Slot& s = slots_[index(slot)];
    s.addressText.clear();
    s.address.reset();
}

void DataWindow::setDataText(std::string_view text) {
    dataText_.assign(text);
    data_ = parseHex(text).value_or(0);
}

void DataWindow::setByteCountText(std::string_view text) {
    const std::optional<uint32_t> n = parseTypedNumber(text);
    byteCount_ = n && *n >= 1 && *n <= 4 && text.front() != '$' ? static_cast<int>(*n) : 0;
}

void DataWindow::clear() {
    history_.clear();
    for (std::string& c : captions_) c.clear();
    ++revision_;
}

void DataWindow::writeData(ServiceOutput& out) const {
    const std::optional<uint32_t>& address = slots_[0].address;
    if (!data_ || !address) return;
    const uint8_t frame[] = {0x03, kWriteMemory, static_cast<uint8_t>(*data_ & 0xFF),
                             static_cast<uint8_t>((*address >> 8) & 0xFF),
                             static_cast<uint8_t>(*address & 0xFF)};
    out.sendFrame(frame, sizeof frame);
}

bool DataWindow::requestStep(ServiceOutput& out) {
    skip_ = eframe_ ? false : !skip_;
    if (skip_) return false;
    currentSlot_ = (currentSlot_ + 1) % kSlots;
    const Slot& turn = slots_[static_cast<size_t>(currentSlot_)];
    const uint8_t kind = currentSlot_ == kSlots - 1 && eeprom_ ? kReadEeprom : kReadMemory;
    int taken = -1;
    if (turn.enabled && turn.address) {
        taken = currentSlot_;
    } else if (slots_[0].enabled && slots_[0].address) {
        // Slot 0's address stands in; its reply belongs in slot 0's box.
        taken = 0;
    }
    if (taken < 0) return false;
    replySlot_ = taken;
    const uint32_t address = *slots_[static_cast<size_t>(taken)].address;
    const uint8_t frame[] = {0x02, kind, static_cast<uint8_t>((address >> 8) & 0xFF),
                             static_cast<uint8_t>(address & 0xFF)};
    out.sendFrame(frame, sizeof frame);
    return true;
}

}  // namespace kt1
