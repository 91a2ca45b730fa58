#include "engine/tables/command_tables.h"

#include <algorithm>

#include "engine/base/codes.h"
#include "engine/base/hex.h"

namespace kt1 {

namespace {

void writeHeader(Grid& grid, int dataCols, const char* nameHeader, int nameCol) {
    grid.cell(0, 0) = "Ct";
    grid.cell(0, 1) = "C";
    grid.cell(0, 2) = "1";
    grid.cell(0, 3) = "C2";
    for (int i = 0; i < dataCols; ++i) assignHex2(grid.cell(0, 4 + i), static_cast<uint8_t>(i));
    grid.cell(0, nameCol) = nameHeader;
}

void resetGrid(Grid& grid, int dataCols, const char* nameHeader, int nameCol) {
    grid.clearAll();
    writeHeader(grid, dataCols, nameHeader, nameCol);
    for (int r = 1; r < grid.rows(); ++r) grid.setValue(r, 0, 0, Grid::Shown::Decimal);
}

// A row kept for one kind from the start (its count and data come with its first frame).
void presetRow(Grid& grid, int row, int group, uint8_t cmd2, int nameCol, const char* name) {
    grid.setValue(row, 1, group, Grid::Shown::HexDigit);
    grid.cell(row, 2) = "X";
    grid.setValue(row, 3, cmd2, Grid::Shown::Hex2);
    grid.cell(row, nameCol) = name;
}

}  // namespace

// One stored row past the visible ones: the short-command and long-message tables count
// further kinds there without showing them.
CommandTables::CommandTables()
    : grid1_(kShortCommandRows + 1, kShortCols, kShortCommandRows, kShortCols),
      grid2_(kLongRows + 1, kLongStoredCols, kLongRows, kLongCols),
      grid3_(kShortReplyRows, kShortCols, kShortReplyRows, kShortCols) {
    reset();
}

void CommandTables::reset() {
    resetGrid(grid1_, 4, "Command", 8);
    presetRow(grid1_, 1, 6, 0x20, 8, "Rq Status");
    presetRow(grid1_, 2, 6, 0x0C, 8, "Rq Position");
    resetGrid(grid2_, 15, "Long Cmd/Tally", 19);
    presetRow(grid2_, 1, 7, 0x20, 19, "Status");
    resetGrid(grid3_, 4, "Tally", 8);
    for (auto& rows : rowOf_) rows.fill(0);
    noReplyCaption_ = "No Reply";
    noReplyCount_ = 0;
    ++revision_;
}

bool CommandTables::awaitReply() {
    const bool missed = awaitingReply_;
    if (missed) {
        ++noReplyRun_;
        ++noReplyCount_;
        ++noReplyTotal_;
        if (noReplyCount_ == 100) noReplyCount_ = 0;
    } else {
        noReplyRun_ = 0;
    }
    replyWait_ = 5;
    awaitingReply_ = true;
    ++revision_;
    return missed;
}

TableEntry CommandTables::enter(TableId table, const Frame& frame, const FrameTexts& texts) {
    TableEntry entry;
    switch (table) {
        case TableId::ShortCommands:
            entry = buildgrid1(frame, texts.DecodedName);
            break;
        case TableId::LongMessages:
            entry = buildgrid2(frame, texts.DecodedName, texts.StatusStart);
            break;
        case TableId::ShortReplies:
            entry = buildgrid3(frame, texts.DecodedName);
            break;
    }
    ++revision_;
    return entry;
}

// Rows are searched by number: group in column 1, CMD-2 in column 3, DATA-1 in column 4.
int CommandTables::findRow(const Grid& grid, int lastRow, const Frame& frame,
                           bool matchFirstData) const {
    for (int r = 1; r <= lastRow; ++r) {
        const int group = grid.value(r, 1);
        if (group < 0 && grid.cell(r, 1).empty()) return r;  // the first free row
        if (group == frame.group() && grid.value(r, 3) == frame.cmd2()) {
            if (!matchFirstData || grid.value(r, 4) == frame.data(0)) return r;
        }
    }
    return -1;
}

int CommandTables::cachedRow(int table, const Grid& grid, int lastRow, const Frame& frame) {
    uint8_t& known =
        rowOf_[static_cast<size_t>(table)][static_cast<size_t>(frame.group() * 256 + frame.cmd2())];
    if (known == 0) known = static_cast<uint8_t>(findRow(grid, lastRow, frame, false) + 1);
    return known - 1;
}

void CommandTables::countAndWriteKind(Grid& grid, int row, const Frame& frame) {
    // Counts are 0..99 and wrap from 99 to 0.
    int count = std::max(grid.value(row, 0), 0) + 1;
    if (count == 100) count = 0;
    grid.setValue(row, 0, count, Grid::Shown::Decimal);
    grid.setValue(row, 1, frame.group(), Grid::Shown::HexDigit);
    grid.setValue(row, 2, frame.dataCount(), Grid::Shown::HexDigit);
    grid.setValue(row, 3, frame.cmd2(), Grid::Shown::Hex2);
}

bool CommandTables::writeData(Grid& grid, int row, int firstCol, const Frame& frame,
                              bool onlyIfChanged) {
    return grid.setBytes(row, firstCol, frame.bytes.data() + 2, frame.dataCount(), onlyIfChanged);
}

TableEntry CommandTables::buildgrid1(const Frame& frame, const std::string& name) {
    const uint8_t c2 = frame.cmd2();
    // Play modes and streamer commands differ by DATA-1: each gets a row of its own.
    const bool byFirstData =
        (c2 == cmd2::kPlayMode || c2 == cmd2::kStreamer) && frame.dataCount() >= 1;
    int row = byFirstData ? findRow(grid1_, kShortCommandRows - 1, frame, true)
                          : cachedRow(0, grid1_, kShortCommandRows - 1, frame);
    if (row < 0) row = kShortCommandRows;  // the hidden shared row
    countAndWriteKind(grid1_, row, frame);
    writeData(grid1_, row, 4, frame, false);
    grid1_.setText(row, 8, name);
    return {row, true};
}

TableEntry CommandTables::buildgrid2(const Frame& frame, const std::string& name, int statusStart) {
    awaitingReply_ = false;
    replyWait_ = 0;
    int row = cachedRow(1, grid2_, kLongRows - 1, frame);
    if (row < 0) row = kLongRows;  // the hidden shared row
    countAndWriteKind(grid2_, row, frame);
    const int offset = row == 1 ? statusStart : 0;
    const bool changed = writeData(grid2_, row, 4 + offset, frame, true);
    grid2_.setText(row, 19, name);
    return {row, changed};
}

TableEntry CommandTables::buildgrid3(const Frame& frame, const std::string& name) {
    awaitingReply_ = false;
    replyWait_ = 0;
    int row = cachedRow(2, grid3_, kShortReplyRows - 2, frame);
    if (row < 0) row = kShortReplyRows - 1;  // the last row takes every further kind
    countAndWriteKind(grid3_, row, frame);
    const bool changed = writeData(grid3_, row, 4, frame, true);
    grid3_.setText(row, 8, name);
    return {row, changed};
}

}  // namespace kt1
