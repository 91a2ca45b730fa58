#include "engine/service/data_window.h"

#include "engine/protocol/text.h"

namespace kt1 {

DataWindow::DataWindow() : captions_{"Progdata0", "Progdata1", "Progdata2", "Progdata3"} {
    history_.reserve(64);
    value_.reserve(16);
}

void DataWindow::memoryReply(const Frame& frame) {
    value_.clear();
    if (byteCount >= 1 && byteCount <= 4) {
        for (int i = 0; i < byteCount; ++i) {
            if (i > 0) value_.push_back(' ');
            appendHex2(value_, frame.data(i));
        }
    }
    if (currentSlot != 0) {
        if (currentSlot > 0 && currentSlot < kSlots)
            captions_[static_cast<size_t>(currentSlot)] = value_;
        return;
    }
    if (value_ == captions_[0]) return;
    captions_[0] = value_;
    if (history_.size() > kHistoryKept) history_.resize(kHistoryKept);
    history_.insert(0, ", ");
    history_.insert(0, value_);
}

void DataWindow::eepromReply(const Frame& frame) {
    std::string& slot3 = captions_[kSlots - 1];
    slot3.clear();
    appendHex2(slot3, frame.data(0));
}

}  // namespace kt1
