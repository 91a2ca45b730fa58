#include "engine/service/status_state.h"

#include "engine/protocol/reply_names.h"
#include "engine/protocol/text.h"

namespace kt1 {
namespace {

// Bits 0 to 2 of status byte 2 as one code.
constexpr std::string_view kStat210[] = {"Normal", "Eot",     "Sot",   "Unlaced",
                                         "Local",  "No Tape", "Spare", "No Coms"};

// Bit labels from bit 7 down to bit 0 of status bytes 1 to 4, for the GQ and the ZM family.
// Bits 1 and 0 of byte 2 have no label of their own: stat210 shows them.
using LabelSet = std::string_view[StatusWindow::kLampBytes][8];
constexpr LabelSet kGqLabels = {
    {"DIRBIT", "nlockbit", "recbit", "gotobit", "armbit", "RINHIBIT", "RHSBIT", "EEBIT"},
    {"slowbit", "fastbit", "GOBIT", "CUEDBIT", "NSTPBIT", "localbit", "", ""},
    {"FIELDBIT", "RAMBIT", "NPPBIT", "CGROUPBIT", "NCHASEBIT", "MASTBIT", "FRZBIT", "RECEBIT"},
    {"s4", "EJECTBIT", "STANDBIT", "S4LOCALBIT", "ULACEBIT", "NOTAPEBIT", "SOTBIT", "EOTBIT"},
};
constexpr LabelSet kZmLabels = {
    {"nlockplayb", "nlockbit", "recbit", "gotobit", "armbit", "s1chasebit", "s1cuesbit",
     "s1stpbit"},
    {"slowbit", "fastbit", "s2dirbit", "s2", "s2", "localbit", "", ""},
    {"s3eebit", "s3rhsbit", "s3insbit", "s3slewbit", "s3", "s3", "s3", "s3"},
    {"s4", "s4", "s4", "s4", "s4", "s4", "s4", "s4"},
};

constexpr uint8_t kCombinedReportRequest[] = {0x01, 0xB5};

}  // namespace

std::string_view StatusWindow::bitLabel(bool gqSet, int statusByte, int bit) {
    if (statusByte < 1 || statusByte > kLampBytes || bit < 0 || bit > 7) return {};
    const LabelSet& set = gqSet ? kGqLabels : kZmLabels;
    return set[statusByte - 1][7 - bit];
}

bool StatusWindow::pollStep(ServiceOutput& out) const {
    if (!son_) return false;
    const uint8_t frame[] = {kCombinedReportRequest[0], kCombinedReportRequest[1],
                             static_cast<uint8_t>(mcn_ - 1)};
    out.sendFrame(frame, sizeof frame);
    return true;
}

void StatusWindow::sendStop(ServiceOutput& out) const {
    const uint8_t frame[] = {0x20, 0x00};
    out.sendFrame(frame, sizeof frame);
}

void StatusWindow::sendPlay(ServiceOutput& out) const {
    const uint8_t frame[] = {0x20, 0x01};
    out.sendFrame(frame, sizeof frame);
}

void StatusWindow::showReply(const Frame& frame) {
    const int n = frame.dataCount();
    bool changed = false;
    // Takes the text built in scratch_ when it differs from the field's.
    auto take = [&](std::string& field) {
        if (scratch_ == field) return;
        field.swap(scratch_);
        changed = true;
    };
    auto set = [&](std::string_view& field, std::string_view text) {
        if (text == field) return;
        field = text;
        changed = true;
    };
    if (n >= 1) {
        scratch_.clear();
        appendHexQuad(scratch_, frame.data(3), frame.data(2), frame.data(1), frame.data(0), ':');
        take(position_);
    }
    if (n >= 5) set(tally2_, TallyWord(frame.data(4)));
    for (int k = 0; k < kLampBytes; ++k) {
        uint8_t& lamps = lamps_[static_cast<size_t>(k)];
        if (n < 6 + k || lamps == frame.data(5 + k)) continue;
        lamps = frame.data(5 + k);
        changed = true;
    }
    if (n >= 7) set(stat210_, kStat210[frame.data(6) & 0x07]);
    if (n >= 10) {
        scratch_.clear();
        appendDecimal(scratch_, static_cast<int8_t>(frame.data(9)));
        take(se_);
    }
    if (n >= 11) {
        scratch_.clear();
        appendHex2(scratch_, frame.data(10));
        scratch_.push_back(' ');
        appendHex2(scratch_, frame.data(11));
        take(id_);
    }
    if (changed) ++revision_;
}

}  // namespace kt1
