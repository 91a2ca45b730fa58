#include "engine/protocol/status.h"

#include <algorithm>
#include <cstring>

namespace kt1 {
namespace {

// A grid cell that follows one status bit: `set` while the bit is set, `clear` otherwise
// (empty for most cells).
struct StatusCell {
    uint8_t byte;
    uint8_t mask;
    uint8_t column;
    uint8_t row;
    std::string_view set;
    std::string_view clear = {};
};

constexpr StatusCell kCells[] = {
    {0, 0x01, 0, 0, "Local", "Remote"},
    {0, 0x04, 1, 0, "Hard Error"},
    {0, 0x08, 2, 0, "Bad Tape"},
    {0, 0x10, 3, 0, "No Ref"},
    {0, 0x20, 4, 0, "No Tape"},
    {0, 0x40, 0, 1, "Message Pending"},
    {1, 0x02, 1, 1, "Record"},
    {1, 0x10, 2, 1, "Eject"},
    {1, 0x40, 3, 1, "Tension Release"},
    {1, 0x80, 4, 1, "Standby", "Unlaced"},
    {2, 0x01, 0, 2, "Cued"},
    {2, 0x02, 1, 2, "Still"},
    {2, 0x04, 2, 2, "Reverse", "Forward"},
    {2, 0x40, 3, 2, "TSO Mode"},
    {2, 0x80, 4, 2, "Lock"},
    {3, 0x01, 0, 3, "In"},
    {3, 0x02, 1, 3, "Out"},
    {3, 0x04, 2, 3, "A-in"},
    {3, 0x08, 3, 3, "A-out"},
    {3, 0x10, 4, 3, "CF Mode"},
    {3, 0x40, 0, 4, "Freeze"},
    {3, 0x80, 1, 4, "Auto"},
    {4, 0x01, 2, 4, "Preroll"},
    {4, 0x10, 3, 4, "Edit"},
    {4, 0x40, 4, 4, "EE"},
    {4, 0x80, 0, 5, "Select-EE"},
    {5, 0x20, 1, 5, "Assemble"},
    {5, 0x40, 2, 5, "Insert"},
    {7, 0x01, 3, 5, "Input Monitor"},
    {7, 0x04, 4, 5, "Spot Erase"},
    {7, 0x08, 0, 6, "Display Hold"},
    {7, 0x10, 1, 6, "Chase On"},
    {7, 0x20, 2, 6, "Split"},
    {7, 0x40, 3, 6, "Activ Var Memory"},
    {7, 0x80, 4, 6, "Var Memory Mode"},
    {8, 0x01, 0, 7, "Rec Inhibit"},
    {8, 0x02, 1, 7, "Alarm System"},
    {8, 0x04, 2, 7, "Alarm Servo"},
    {8, 0x08, 3, 7, "CF Lock"},
    {8, 0x10, 4, 7, "EOT"},
    {8, 0x20, 0, 8, "Near EOT"},
    {8, 0x40, 1, 8, "Lost Lock"},
    {8, 0x80, 2, 8, "Alarm Buzzer"},
    {9, 0x01, 3, 8, "Preview In"},
    {9, 0x02, 4, 8, "Preview Out"},
    {9, 0x02, 2, 9, "Function Abort"},  // the same bit as Preview Out
    {9, 0x08, 0, 9, "No Sync"},
    {9, 0x10, 1, 9, "No Video"},
    {13, 0x20, 3, 9, "Loading"},
    {13, 0x40, 0, 10, "End Tape"},
    {13, 0x80, 1, 10, "Top Tape"},
};

}  // namespace

std::string_view statusBitName(int byte, uint8_t mask) {
    for (const StatusCell& c : kCells)
        if (c.byte == byte && c.mask == mask) return c.set;
    return {};
}

namespace {

// Edit mode, status byte 4 bits 1 to 3 as one number, shown in cell (4,9).
constexpr int kEditColumn = 4;
constexpr int kEditRow = 9;
constexpr std::string_view editModeText(unsigned e) {
    switch (e) {
        case 0:
            return {};
        case 1:
            return "Preview";
        case 2:
            return "Auto Edit";
        case 4:
            return "Review";
        default:
            return "Err 1";
    }
}

// Transport mode, status byte 2 bits 3 to 5 as one number: its cell in the bottom row and its
// word in the tally text. Any other number (two mode bits at once among them) is no mode.
struct ModeEntry {
    unsigned code;
    StatusMode mode;
    int column;
    std::string_view cell;
    std::string_view word;
};
constexpr int kModeRow = 10;
constexpr ModeEntry kModes[] = {
    {1, StatusMode::VariPlay, 4, "variplay", "Vari-Ply"},
    {2, StatusMode::Jog, 2, "Jog", "Jog"},
    {4, StatusMode::Shuttle, 3, "Shuttle", "Shuttle"},
};

const ModeEntry* modeOf(const std::array<uint8_t, kStatusBytes>& m) {
    const unsigned code = (m[2] >> 3) & 0x07;
    for (const ModeEntry& e : kModes) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

// Transport word of the tally text: the low six bits of status byte 1 as a whole.
struct TransportWord {
    uint8_t bits;
    std::string_view word;
};
constexpr TransportWord kTransportWords[] = {
    {0x01, "Play"},     {0x03, "Record+Play"}, {0x04, "Fast Fwd"},
    {0x08, "Fast Rvs"}, {0x10, "Ejecting"},    {0x20, "Stop"},
};

constexpr StatusGrid kLegend = {{
    {"Local", "Hard Error", "Bad Tape", "No Ref", "No Tape"},
    {"Message Pending", "Record", "Eject", "Tension Release", "Standby"},
    {"Cued", "Still", "Forward", "TSO Mode", "Lock"},
    {"In", "Out", "A-in", "A-out", "CF Mode"},
    {"Freeze", "Auto", "Preroll", "Edit", "EE"},
    {"Select-EE", "Assemble", "Insert", "Input Monitor", "Spot Erase"},
    {"Display Hold", "Chase On", "Split", "Activ Var Memory", "Var Memory Mode"},
    {"Rec Inhibit", "Alarm System", "Alarm Servo", "CF Lock", "EOT"},
    {"Near EOT", "Lost Lock", "Alarm Buzzer", "Preview In", "Preview Out"},
    {"No Sync", "No Video", "Function Abort", "Loading", "Auto Edit"},
    {"End Tape", "Top Tape", "Jog", "Shuttle", "variplay"},
}};

constexpr uint8_t kRecordBit = 0x02;   // status byte 1
constexpr uint8_t kEditBit = 0x10;     // status byte 4
constexpr uint8_t kReverseBit = 0x04;  // status byte 2
constexpr uint8_t kCuedBit = 0x01;     // status byte 2
constexpr uint8_t kPrerollBit = 0x01;  // status byte 4

void appendWord(std::string& text, std::string_view word) {
    if (text.empty()) {
        text.assign(word);
    } else if (!word.empty()) {
        text.push_back('+');
        text.append(word);
        if (text.size() > kTallyTextMax) text.resize(kTallyTextMax);
    }
}

}  // namespace

bool StatusDecoder::putstatus(const Frame& frame, int start) {
    if (start < 0 || start >= kStatusBytes) return false;
    const size_t n = static_cast<size_t>(std::min(frame.dataCount(), kStatusBytes - start));
    uint8_t* stored = mirror_.data() + start;
    const uint8_t* data = frame.bytes.data() + 2;
    if (std::memcmp(stored, data, n) == 0) return false;
    std::memcpy(stored, data, n);
    sumstatus();
    return true;
}

void StatusDecoder::sumstatus() {
    tallyText_.clear();
    const uint8_t transport = mirror_[1] & 0x3F;
    for (const TransportWord& t : kTransportWords) {
        if (t.bits == transport) tallyText_.assign(t.word);
    }
    const ModeEntry* mode = modeOf(mirror_);
    appendWord(tallyText_, mode ? mode->word : std::string_view{});
    std::string_view cue;
    if (mirror_[2] & kCuedBit) cue = "Cued";
    if (mirror_[4] & kPrerollBit) cue = "Locate";
    appendWord(tallyText_, cue);

    forward_ = (mirror_[2] & kReverseBit) == 0;
    cued_ = (mirror_[2] & kCuedBit) != 0;
    mode_ = mode ? mode->mode : StatusMode::None;
}

std::string statusWords(const uint8_t* status, size_t n) {
    std::string out;
    const StatusCell* previous = nullptr;
    for (const StatusCell& c : kCells) {
        const bool again = previous && previous->byte == c.byte && previous->mask == c.mask;
        previous = &c;
        if (again || c.byte >= n || !(status[c.byte] & c.mask)) continue;
        if (!out.empty()) out += ", ";
        out += c.set;
    }
    return out;
}

void StatusDecoder::showStatus() {
    recordOrEdit_ = false;
    const ModeEntry* mode = modeOf(mirror_);
    for (const ModeEntry& e : kModes) {
        grid_[kModeRow][static_cast<size_t>(e.column)] = &e == mode ? e.cell : std::string_view{};
    }
    if (mirror_[1] & kRecordBit) recordOrEdit_ = true;
    if (legend_) return;

    for (const StatusCell& c : kCells) {
        grid_[c.row][c.column] = (mirror_[c.byte] & c.mask) ? c.set : c.clear;
    }
    grid_[kEditRow][kEditColumn] = editModeText((mirror_[4] >> 1) & 0x07);
    if (mirror_[4] & kEditBit) recordOrEdit_ = true;
}

void StatusDecoder::statgridinit() {
    for (auto& row : grid_) row.fill({});
    mirror_.fill(0);
}

void StatusDecoder::holdLegend() {
    legend_ = true;
    grid_ = kLegend;
}

void StatusDecoder::releaseLegend() {
    legend_ = false;
    statgridinit();
}

}  // namespace kt1
