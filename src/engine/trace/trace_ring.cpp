#include "engine/trace/trace_ring.h"

#include <algorithm>
#include <cstring>

namespace kt1 {

TraceRing::TraceRing() : slots_(new Slot[kSlots]) {}

void TraceRing::add2trace(std::string_view text) {
    Slot& slot = slots_[static_cast<size_t>(head_)];
    const size_t n = std::min<size_t>(text.size(), kLineMax);
    std::memcpy(slot.text.data(), text.data(), n);
    slot.length = static_cast<uint8_t>(n);
    head_ = (head_ + 1) & (kSlots - 1);
    if (head_ == tail_) tail_ = (tail_ + 1) & (kSlots - 1);
    ++revision_;
}

std::string_view TraceRing::line(int i) const {
    const Slot& slot = slots_[static_cast<size_t>((tail_ + i) & (kSlots - 1))];
    return {slot.text.data(), slot.length};
}

}  // namespace kt1
