#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/frame.h"
#include "engine/link/dispatch.h"
#include "engine/tables/grid.h"

namespace kt1 {

// Where a frame landed: its row, and whether a data byte it shows changed there (only the
// long-message and short-reply tables compare; the short-command table always rewrites).
struct TableEntry {
    int row = 0;
    bool changed = false;
};

// The three live tables (short commands, long messages, short replies), the no-reply counter
// and the reply bookkeeping. Plain data: a frame goes in with its name, cells come out.
class CommandTables {
  public:
    static constexpr int kShortCommandRows = 24;  // header + 23 kinds
    static constexpr int kLongRows = 20;          // header + 19 kinds
    static constexpr int kShortReplyRows = 9;     // header + 8 kinds
    static constexpr int kShortCols = 9;
    static constexpr int kLongCols = 20;
    // Status data lands at 4 + StatusStart + i; keep room for the furthest byte.
    static constexpr int kLongStoredCols = 4 + 15 + 15;

    CommandTables();

    // A short command is about to enter: true when the command before it is still without
    // a reply, which is then counted. From now on this command waits for its reply.
    bool awaitReply();
    // Enters the frame into `table` with the name in texts.DecodedName; status data of the
    // preset status row lands from texts.StatusStart on.
    TableEntry enter(TableId table, const Frame& frame, const FrameTexts& texts);

    // Resets the three tables and the no-reply counter (grid1init, grid2init, grid3init).
    void reset();

    const Grid& grid1() const { return grid1_; }
    const Grid& grid2() const { return grid2_; }
    const Grid& grid3() const { return grid3_; }
    const std::string& noReplyCaption() const { return noReplyCaption_; }
    int noReplyCount() const { return noReplyCount_; }
    // Commands without reply since start: it never wraps and clearing keeps it.
    uint64_t noReplyTotal() const { return noReplyTotal_; }
    // Text of the large Last Command label.
    const std::string& commandLabel() const { return commandLabel_; }
    void setCommandLabel(const std::string& text) {
        commandLabel_ = text;
        ++revision_;
    }

    bool awaitingReply() const { return awaitingReply_; }
    int replyWait() const { return replyWait_; }
    // A polling tick held back for the reply (ReplyWait - 1).
    void replyWaitTick() {
        if (replyWait_ > 0) --replyWait_;
    }
    // Missing replies in a row; a started trace counts afresh.
    int noReplyRun() const { return noReplyRun_; }
    void restartNoReplyRun() { noReplyRun_ = 0; }

    // Bumped by every change, so views repaint only what moved.
    uint64_t revision() const { return revision_; }

  private:
    TableEntry buildgrid1(const Frame& frame, const std::string& name);
    TableEntry buildgrid2(const Frame& frame, const std::string& name, int statusStart);
    TableEntry buildgrid3(const Frame& frame, const std::string& name);
    int findRow(const Grid& grid, int lastRow, const Frame& frame, bool matchFirstData) const;
    // findRow for a kind found by group and CMD-2 alone, remembered per table. Rows fill from
    // the top and keep their kind until the tables are reset, so a kind's row, once it has
    // one, stays where it is (a kind sent to the shared row stays there too, since no row
    // frees up until a reset).
    int cachedRow(int table, const Grid& grid, int lastRow, const Frame& frame);
    void countAndWriteKind(Grid& grid, int row, const Frame& frame);
    bool writeData(Grid& grid, int row, int firstCol, const Frame& frame, bool onlyIfChanged);

    Grid grid1_;
    Grid grid2_;
    Grid grid3_;
    // Per table, by group * 256 + CMD-2: the row + 1, or 0 when not looked up yet.
    std::array<std::array<uint8_t, 16 * 256>, 3> rowOf_{};
    std::string noReplyCaption_ = "No Reply";
    int noReplyCount_ = 0;
    uint64_t noReplyTotal_ = 0;
    std::string commandLabel_ = "command";
    bool awaitingReply_ = false;
    int replyWait_ = 0;
    int noReplyRun_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace kt1
