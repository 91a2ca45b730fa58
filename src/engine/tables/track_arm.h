#pragma once

#include <cstdint>
#include <string>

#include "engine/base/frame.h"
#include "engine/tables/grid.h"

namespace kt1 {

// Bit text of a byte, lowest bit first: "bbbb bbbb".
std::string bin2str(uint8_t byte);
// The same, written into a reused text.
void bin2str(uint8_t byte, std::string& out);

// The track-arm table: what the controller asked for (row Cmd), what the machine confirms
// (row Tally) and what its status says (row Status), plus the track-arm format.
class TrackArm {
  public:
    static constexpr int kCmdRow = 1;
    static constexpr int kTallyRow = 2;
    static constexpr int kStatusRow = 3;

    TrackArm();

    void edpresetinit();
    // Fills row Cmd or Tally from a track-arm frame: columns 1..4 from data bytes 1..4,
    // emptied where the frame has no such byte.
    void showFrame(int row, const Frame& frame);
    // Row Status: status byte 5 in column 1, status byte 12 in column 2.
    void setStatusCell(int col, uint8_t byte);

    // The caption of the `tracks` button follows the format; other values leave it.
    void setnumtrack();
    void setTrackArmType(int value) {
        TrackArmType_ = value;
        setnumtrack();
    }
    // The `tracks` button cycles the format, only while the machine-control panel is shown.
    void cycleFormat(bool panelShown);

    int trackArmType() const { return TrackArmType_; }
    const std::string& caption() const { return caption_; }
    const Grid& grid() const { return grid_; }
    uint64_t revision() const { return revision_; }

  private:
    int TrackArmType_ = 1;
    Grid grid_;
    std::string caption_ = "Track Arm Analog";
    uint64_t revision_ = 0;
};

}  // namespace kt1
