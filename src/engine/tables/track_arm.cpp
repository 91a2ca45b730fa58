#include "engine/tables/track_arm.h"

#include <array>

namespace kt1 {

void bin2str(uint8_t byte, std::string& out) {
    char text[9];
    for (int bit = 0; bit < 8; ++bit) text[bit < 4 ? bit : bit + 1] = (byte >> bit) & 1 ? '1' : '0';
    text[4] = ' ';
    out.assign(text, 9);
}

std::string bin2str(uint8_t byte) {
    std::string s;
    bin2str(byte, s);
    return s;
}

TrackArm::TrackArm() : grid_(4, 5, 4, 5) {
    edpresetinit();
}

void TrackArm::edpresetinit() {
    grid_.clearAll();
    grid_.cell(0, 1) = "1234 VAI0";
    grid_.cell(0, 2) = "1-8";
    grid_.cell(0, 3) = "9-16";
    grid_.cell(0, 4) = "17-24";
    grid_.cell(kCmdRow, 0) = "Cmd";
    grid_.cell(kTallyRow, 0) = "Tally";
    grid_.cell(kStatusRow, 0) = "Status";
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 4; ++c) grid_.cell(r, c) = "xxxx xxxx";
    }
    grid_.cell(kStatusRow, 3).clear();
    grid_.cell(kStatusRow, 4).clear();
    ++revision_;
}

void TrackArm::showFrame(int row, const Frame& frame) {
    for (int k = 1; k <= 4; ++k) {
        if (frame.length > 2 + k) {
            bin2str(frame.data(k - 1), grid_.cell(row, k));
        } else {
            grid_.cell(row, k).clear();
        }
    }
    ++revision_;
}

void TrackArm::setStatusCell(int col, uint8_t byte) {
    bin2str(byte, grid_.cell(kStatusRow, col));
    ++revision_;
}

void TrackArm::setnumtrack() {
    static constexpr std::array<const char*, 7> kCaptions = {
        "Track Arm Analog",   "Track Arm 8 Track",  "Track Arm 16 track", "Track Arm 24 Track",
        "Track Arm 32 Track", "Track Arm 40 Track", "Track Arm 48 Track"};
    if (TrackArmType_ >= 0 && TrackArmType_ < static_cast<int>(kCaptions.size())) {
        caption_ = kCaptions[static_cast<size_t>(TrackArmType_)];
    }
    ++revision_;
}

void TrackArm::cycleFormat(bool panelShown) {
    if (!panelShown) return;
    TrackArmType_ = TrackArmType_ + 1;
    // A format past the last one (a long track-arm command can set one) also wraps to Analog.
    if (TrackArmType_ >= 7) TrackArmType_ = 0;
    setnumtrack();
}

}  // namespace kt1
