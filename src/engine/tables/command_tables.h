#pragma once

#include <cstdint>
#include <string>

#include "engine/link/dispatch.h"
#include "engine/link/frame.h"
#include "engine/tables/grid.h"

namespace kt1 {

// What the tables need from the rest of the analyser while they enter a frame.
class TableHooks {
  public:
    virtual ~TableHooks() = default;
    // Runs the naming step of this group for the current frame (sets DecodedName, may clear
    // ActionCommand).
    virtual void nameFrame(int group) = 0;
    virtual bool commandTraceOn() const = 0;
    virtual bool traceAllOn() const = 0;
    // The command-trace step for the current frame.
    virtual void tracecmd() = 0;
    // Toggles Trace All (the eighth missing reply in a row stops it).
    virtual void tall() = 0;
    // Appends one line to the command-trace file, outside the trigger's gate.
    virtual void writeCommandTraceLine(const std::string& line) = 0;
    virtual void gettime(std::string& out) const = 0;
    virtual const std::string& positionText() const = 0;
};

// The three live tables (short commands, long messages, short replies), the no-reply counter
// and the reply bookkeeping.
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

    void buildgrid1(const Frame& frame, FrameTexts& texts, TableHooks& hooks);
    void buildgrid2(const Frame& frame, FrameTexts& texts, TableHooks& hooks);
    void buildgrid3(const Frame& frame, FrameTexts& texts, TableHooks& hooks);
    void incnoreply(FrameTexts& texts, TableHooks& hooks);

    // Resets the three tables and the no-reply counter (grid1init, grid2init, grid3init).
    void reset();

    const Grid& grid1() const { return grid1_; }
    const Grid& grid2() const { return grid2_; }
    const Grid& grid3() const { return grid3_; }
    const std::string& noReplyCaption() const { return noReplyCaption_; }
    int noReplyCount() const { return noReplyCount_; }
    // The name cell the latest frame was entered with: its decoded name, without the timecode
    // the Last Command label adds to a Locate or the offset the command trace adds in row 1 of
    // the short replies.
    const std::string& lastName() const;
    // Text of the large Last Command label.
    const std::string& commandLabel() const { return commandLabel_; }
    void setCommandLabel(const std::string& text) {
        commandLabel_ = text;
        ++revision_;
    }

    bool AwaitingReply = false;
    int ReplyWait = 0;
    int NoReplyRun = 0;
    bool ActionCommand = false;

    // Bumped by every change, so views repaint only what moved.
    uint64_t revision() const { return revision_; }

  private:
    int findRow(Grid& grid, int lastRow, const FrameTexts& texts, bool matchFirstData,
                uint8_t firstData) const;
    void countAndWriteKind(Grid& grid, int row, const Frame& frame, const FrameTexts& texts);
    bool writeData(Grid& grid, int row, int firstCol, const Frame& frame, bool onlyIfChanged);
    void rememberName(TableId table, int row) {
        lastTable_ = table;
        lastRow_ = row;
    }

    Grid grid1_;
    Grid grid2_;
    Grid grid3_;
    std::string noReplyCaption_ = "No Reply";
    int noReplyCount_ = 0;
    std::string commandLabel_ = "command";
    TableId lastTable_ = TableId::ShortCommands;
    int lastRow_ = 0;
    std::string scratch_;
    uint64_t revision_ = 0;
};

}  // namespace kt1
