#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/frame.h"

namespace kt1 {

inline constexpr int kStatusBytes = 16;
inline constexpr int kStatusGridRows = 11;
inline constexpr int kStatusGridColumns = 5;
inline constexpr size_t kTallyTextMax = 20;

// The status grid as it is shown, grid[row][column]. Every cell is one of a fixed set of
// texts, so cells are views of constant text and repainting them allocates nothing.
using StatusGrid = std::array<std::array<std::string_view, kStatusGridColumns>, kStatusGridRows>;

// The names of the set bits of status bytes 0 to n-1, as the grid shows them, in block order
// and separated by ", " ("Local, No Tape"); empty when none is set.
std::string statusWords(const uint8_t* status, size_t n);

// The name of status bit `mask` of status byte `byte` as the grid shows it while set; empty
// for a bit the grid does not show.
std::string_view statusBitName(int byte, uint8_t mask);

// Transport mode from status byte 2 (bits 3 to 5 as one number).
enum class StatusMode { None, VariPlay, Jog, Shuttle };

// Mirror of the machine's status block and what is derived from it: the tally text, the
// direction, cue and mode flags, the record-or-edit flag and the decoded status grid with
// its legend. A status return is applied in steps so that the caller can enter it into its
// tables between them:
//   if (putstatus(frame, start)) { ...long table, track-arm status row...; showStatus(); }
class StatusDecoder {
  public:
    StatusDecoder() { tallyText_.reserve(kTallyTextMax + 8); }

    // Stores the return's data bytes from status byte `start` on (bytes past the block have
    // no place and are ignored). True when any byte changed; then sumstatus has run.
    bool putstatus(const Frame& frame, int start);

    // Recomputes the tally text and the flags from the mirror.
    void sumstatus();

    // Shows the mirror: the mode cells of the bottom row always, the other cells only while
    // the legend is not shown. Also settles RecordOrEdit.
    void showStatus();

    // Empties the grid and zeroes the mirror (tables cleared, legend released).
    void statgridinit();

    // The legend shows the name of every cell while a mouse button is held on the grid.
    void holdLegend();
    void releaseLegend();

    const std::array<uint8_t, kStatusBytes>& StatusMirror() const { return mirror_; }
    const std::string& TallyText() const { return tallyText_; }
    bool Forward() const { return forward_; }
    bool Cued() const { return cued_; }
    StatusMode mode() const { return mode_; }
    bool RecordOrEdit() const { return recordOrEdit_; }
    bool legendShown() const { return legend_; }
    const StatusGrid& grid() const { return grid_; }
    std::string_view cell(int column, int row) const { return grid_[row][column]; }

  private:
    std::array<uint8_t, kStatusBytes> mirror_{};
    std::string tallyText_;
    bool forward_ = true;
    bool cued_ = false;
    StatusMode mode_ = StatusMode::None;
    bool recordOrEdit_ = false;
    bool legend_ = false;
    StatusGrid grid_{};
};

}  // namespace kt1
