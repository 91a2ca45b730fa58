#include "engine/service/status_window.h"

#include "engine/protocol/reply_names.h"
#include "engine/protocol/text.h"

namespace kt1 {
namespace {

// Bits 0 to 2 of status byte 2 as one code.
constexpr std::string_view kStat210[] = {"Normal", "Eot",     "Sot",   "Unlaced",
                                         "Local",  "No Tape", "Spare", "No Coms"};

}  // namespace

void StatusWindow::showReply(const Frame& frame) {
    const int n = frame.dataCount();
    if (n >= 1) {
        position_.clear();
        appendHexQuad(position_, frame.data(3), frame.data(2), frame.data(1), frame.data(0), ':');
    }
    if (n >= 5) tally2_ = TallyWord(frame.data(4));
    for (int k = 0; k < kLampBytes; ++k) {
        if (n >= 6 + k) lamps_[static_cast<size_t>(k)] = frame.data(5 + k);
    }
    if (n >= 7) stat210_ = kStat210[frame.data(6) & 0x07];
    if (n >= 10) {
        se_.clear();
        appendDecimal(se_, static_cast<int8_t>(frame.data(9)));
    }
    if (n >= 11) {
        id_.clear();
        appendHex2(id_, frame.data(10));
        id_.push_back(' ');
        appendHex2(id_, frame.data(11));
    }
}

}  // namespace kt1
