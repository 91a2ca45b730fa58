#include "engine/tables/command_tables.h"

#include "engine/link/hex.h"
#include "engine/protocol/codes.h"

namespace kt1 {

namespace {

// Counts are 0..99 and wrap from 99 to 0; a cell that is not a number counts as 0.
int readCount(const std::string& text) {
    if (text.empty() || text.size() > 2) return 0;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

void writeCount(std::string& cell, int v) {
    char buf[2];
    if (v >= 10) {
        buf[0] = static_cast<char>('0' + v / 10);
        buf[1] = static_cast<char>('0' + v % 10);
        cell.assign(buf, 2);
    } else {
        buf[0] = static_cast<char>('0' + v);
        cell.assign(buf, 1);
    }
}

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
    for (int r = 1; r < grid.rows(); ++r) grid.cell(r, 0) = "0";
}

void presetRow(Grid& grid, int row, const char* group, const char* cmd2, int nameCol,
               const char* name) {
    grid.cell(row, 1) = group;
    grid.cell(row, 2) = "X";
    grid.cell(row, 3) = cmd2;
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
    presetRow(grid1_, 1, "6", "20", 8, "Rq Status");
    presetRow(grid1_, 2, "6", "0C", 8, "Rq Position");
    resetGrid(grid2_, 15, "Long Cmd/Tally", 19);
    presetRow(grid2_, 1, "7", "20", 19, "Status");
    resetGrid(grid3_, 4, "Tally", 8);
    noReplyCaption_ = "No Reply";
    noReplyCount_ = 0;
    ++revision_;
}

bool CommandTables::awaitReply() {
    const bool missed = awaitingReply_;
    if (missed) {
        ++noReplyRun_;
        ++noReplyCount_;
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

int CommandTables::findRow(const Grid& grid, int lastRow, const Frame& frame,
                           bool matchFirstData) const {
    const char group = hexDigit(frame.group());
    const auto& cmd2 = kHex.digits[frame.cmd2()];
    const auto& firstData = kHex.digits[frame.data(0)];
    auto is = [](const std::string& cell, const std::array<char, 2>& digits) {
        return cell.size() == 2 && cell[0] == digits[0] && cell[1] == digits[1];
    };
    for (int r = 1; r <= lastRow; ++r) {
        const std::string& g = grid.cell(r, 1);
        if (g.empty()) return r;
        if (g.size() == 1 && g[0] == group && is(grid.cell(r, 3), cmd2)) {
            if (!matchFirstData || is(grid.cell(r, 4), firstData)) return r;
        }
    }
    return -1;
}

void CommandTables::countAndWriteKind(Grid& grid, int row, const Frame& frame) {
    int count = readCount(grid.cell(row, 0)) + 1;
    if (count == 100) count = 0;
    writeCount(grid.cell(row, 0), count);
    grid.cell(row, 1).assign(1, hexDigit(frame.group()));
    grid.cell(row, 2).assign(1, hexDigit(frame.dataCount()));
    assignHex2(grid.cell(row, 3), frame.cmd2());
}

bool CommandTables::writeData(Grid& grid, int row, int firstCol, const Frame& frame,
                              bool onlyIfChanged) {
    bool changed = false;
    const int n = frame.dataCount();
    for (int i = 0; i < n && firstCol + i < grid.cols(); ++i) {
        std::string& cell = grid.cell(row, firstCol + i);
        const auto& d = kHex.digits[frame.data(i)];
        if (onlyIfChanged && cell.size() == 2 && cell[0] == d[0] && cell[1] == d[1]) continue;
        cell.assign(d.data(), 2);
        changed = true;
    }
    return changed;
}

TableEntry CommandTables::buildgrid1(const Frame& frame, const std::string& name) {
    const uint8_t c2 = frame.cmd2();
    // Play modes and streamer commands differ by DATA-1: each gets a row of its own.
    const bool byFirstData =
        (c2 == cmd2::kPlayMode || c2 == cmd2::kStreamer) && frame.dataCount() >= 1;
    int row = findRow(grid1_, kShortCommandRows - 1, frame, byFirstData);
    if (row < 0) row = kShortCommandRows;  // the hidden shared row
    countAndWriteKind(grid1_, row, frame);
    writeData(grid1_, row, 4, frame, false);
    grid1_.cell(row, 8) = name;
    return {row, true};
}

TableEntry CommandTables::buildgrid2(const Frame& frame, const std::string& name, int statusStart) {
    awaitingReply_ = false;
    replyWait_ = 0;
    int row = findRow(grid2_, kLongRows - 1, frame, false);
    if (row < 0) row = kLongRows;  // the hidden shared row
    countAndWriteKind(grid2_, row, frame);
    const int offset = row == 1 ? statusStart : 0;
    const bool changed = writeData(grid2_, row, 4 + offset, frame, true);
    grid2_.cell(row, 19) = name;
    return {row, changed};
}

TableEntry CommandTables::buildgrid3(const Frame& frame, const std::string& name) {
    awaitingReply_ = false;
    replyWait_ = 0;
    int row = findRow(grid3_, kShortReplyRows - 2, frame, false);
    if (row < 0) row = kShortReplyRows - 1;  // the last row takes every further kind
    countAndWriteKind(grid3_, row, frame);
    const bool changed = writeData(grid3_, row, 4, frame, true);
    grid3_.cell(row, 8) = name;
    return {row, changed};
}

}  // namespace kt1
