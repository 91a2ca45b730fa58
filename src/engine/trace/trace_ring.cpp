#include "engine/trace/trace_ring.h"

#include <algorithm>
#include <cstring>

#include "engine/link/dispatch.h"

namespace kt1 {

TraceRing::TraceRing() : slots_(new Slot[kSlots]) {}

TraceRing::Slot& TraceRing::next() {
    Slot& slot = slots_[static_cast<size_t>(head_)];
    head_ = (head_ + 1) & (kSlots - 1);
    if (head_ == tail_) tail_ = (tail_ + 1) & (kSlots - 1);
    ++revision_;
    return slot;
}

void TraceRing::addFrame(const Frame& frame, const char (&seconds)[6]) {
    Slot& slot = next();
    slot.kind = frame.sender == Sender::ByCmd1 ? Kind::Frame
                : frame.isReply()              ? Kind::MachineFrame
                                               : Kind::ControllerFrame;
    slot.length = static_cast<uint8_t>(frame.length);
    std::memcpy(slot.data.data(), seconds, kStampSize);
    std::memcpy(slot.data.data() + kStampSize, frame.bytes.data(), kMaxFrameLength);
}

void TraceRing::add2trace(std::string_view text) {
    const size_t at = static_cast<size_t>(head_);
    Slot& slot = next();
    const size_t n = std::min<size_t>(text.size(), kLineMax);
    slot.length = static_cast<uint8_t>(n);
    if (n <= kInlineText) {
        slot.kind = Kind::Text;
        std::memcpy(slot.data.data(), text.data(), n);
        return;
    }
    slot.kind = Kind::LongText;
    if (!longTexts_) longTexts_.reset(new LongText[kSlots]);
    std::memcpy(longTexts_[at].data(), text.data(), n);
}

void TraceRing::appendLine(int i, std::string& out) const {
    const size_t at = static_cast<size_t>((tail_ + i) & (kSlots - 1));
    const Slot& slot = slots_[at];
    switch (slot.kind) {
        case Kind::Frame:
        case Kind::MachineFrame:
        case Kind::ControllerFrame: {
            Frame frame;
            frame.length = slot.length;
            if (slot.kind != Kind::Frame)
                frame.sender =
                    slot.kind == Kind::MachineFrame ? Sender::Machine : Sender::Controller;
            std::memcpy(frame.bytes.data(), slot.data.data() + kStampSize, kMaxFrameLength);
            char seconds[kStampSize];
            std::memcpy(seconds, slot.data.data(), kStampSize);
            appendStampedFrameLine(frame, seconds, out);
            return;
        }
        case Kind::Text:
            out.append(slot.data.data(), slot.length);
            return;
        case Kind::LongText:
            out.append(longTexts_[at].data(), slot.length);
            return;
    }
}

std::string TraceRing::line(int i) const {
    std::string text;
    appendLine(i, text);
    return text;
}

}  // namespace kt1
