#include "engine/tables/command_tables.h"

#include "engine/link/hex.h"
#include "engine/protocol/text.h"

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
    scratch_.reserve(64);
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

int CommandTables::findRow(Grid& grid, int lastRow, const FrameTexts& texts, bool matchFirstData,
                           uint8_t firstData) const {
    for (int r = 1; r <= lastRow; ++r) {
        const std::string& group = grid.cell(r, 1);
        if (group.empty()) return r;
        if (group == texts.GroupText && grid.cell(r, 3) == texts.Cmd2Text) {
            if (!matchFirstData) return r;
            const std::string& d = grid.cell(r, 4);
            if (d.size() == 2 && d[0] == kHex.digits[firstData][0] &&
                d[1] == kHex.digits[firstData][1]) {
                return r;
            }
        }
    }
    return -1;
}

void CommandTables::countAndWriteKind(Grid& grid, int row, const Frame& frame,
                                      const FrameTexts& texts) {
    int count = readCount(grid.cell(row, 0)) + 1;
    if (count == 100) count = 0;
    writeCount(grid.cell(row, 0), count);
    grid.cell(row, 1) = texts.GroupText;
    grid.cell(row, 2).assign(1, hexDigit(frame.dataCount()));
    grid.cell(row, 3) = texts.Cmd2Text;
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

void CommandTables::buildgrid1(const Frame& frame, FrameTexts& texts, TableHooks& hooks) {
    if (AwaitingReply) {
        incnoreply(texts, hooks);
    } else {
        NoReplyRun = 0;
    }
    ReplyWait = 5;
    AwaitingReply = true;

    const uint8_t c2 = frame.cmd2();
    const bool byFirstData = (c2 == 0x4A || c2 == 0xA3) && frame.dataCount() >= 1;
    int row = findRow(grid1_, kShortCommandRows - 1, texts, byFirstData, frame.data(0));
    if (row < 0) row = kShortCommandRows;  // the hidden shared row
    countAndWriteKind(grid1_, row, frame, texts);
    writeData(grid1_, row, 4, frame, false);

    ActionCommand = false;
    const int g = frame.group();
    switch (g) {
        case 0x0:
        case 0x2:
        case 0x4:
            ActionCommand = true;
            hooks.nameFrame(g);
            break;
        case 0x6:
            hooks.nameFrame(g);
            break;
        case 0x8:
            ActionCommand = c2 >= 0x80;
            hooks.nameFrame(g);
            break;
        case 0xC:
            ActionCommand = c2 != 0x59;
            hooks.nameFrame(g);
            break;
        default:
            break;
    }
    grid1_.cell(row, 8) = texts.DecodedName;
    rememberName(TableId::ShortCommands, row);

    if (ActionCommand) {
        if (texts.DecodedName == "Locate") {
            // The label and the trace carry the target as HH:MM:SS:FF.
            texts.DecodedName.push_back(' ');
            appendHexQuad(texts.DecodedName, frame.data(3), frame.data(2), frame.data(1),
                          frame.data(0), ':');
        }
        commandLabel_ = texts.DecodedName;
        if (hooks.commandTraceOn()) hooks.tracecmd();
    }
    ++revision_;
}

void CommandTables::buildgrid2(const Frame& frame, FrameTexts& texts, TableHooks& hooks) {
    AwaitingReply = false;
    ReplyWait = 0;

    int row = findRow(grid2_, kLongRows - 1, texts, false, 0);
    if (row < 0) row = kLongRows;  // the hidden shared row
    countAndWriteKind(grid2_, row, frame, texts);
    const int offset = row == 1 ? texts.StatusStart : 0;
    const bool changed = writeData(grid2_, row, 4 + offset, frame, true);

    const int g = frame.group();
    switch (g) {
        case 0x0:
        case 0x1:
        case 0x2:
        case 0x4:
        case 0x6:
        case 0x7:
        case 0x8:
        case 0x9:
        case 0xC:
        case 0xD:
            hooks.nameFrame(g);
            break;
        default:
            break;
    }
    grid2_.cell(row, 19) = texts.DecodedName;
    rememberName(TableId::LongMessages, row);
    if (changed && hooks.commandTraceOn()) hooks.tracecmd();
    ++revision_;
}

void CommandTables::buildgrid3(const Frame& frame, FrameTexts& texts, TableHooks& hooks) {
    AwaitingReply = false;
    ReplyWait = 0;

    int row = findRow(grid3_, kShortReplyRows - 2, texts, false, 0);
    if (row < 0) row = kShortReplyRows - 1;  // the last row takes every further kind
    countAndWriteKind(grid3_, row, frame, texts);
    bool changed = writeData(grid3_, row, 4, frame, true);

    const int g = frame.group();
    switch (g) {
        case 0x1:
            if (frame.cmd2() == 0x12) changed = true;  // every Nak is traced
            hooks.nameFrame(g);
            break;
        case 0x7:
        case 0x9:
        case 0xD:
            hooks.nameFrame(g);
            break;
        default:
            break;
    }
    grid3_.cell(row, 8) = texts.DecodedName;
    rememberName(TableId::ShortReplies, row);
    if (row == 1) {
        // Row 1's trace name carries the status start address too.
        texts.DecodedName += " Offset ";
        texts.DecodedName += std::to_string(texts.StatusStart);
    }
    if (changed && hooks.commandTraceOn() && !texts.PositionFrame) hooks.tracecmd();
    ++revision_;
}

const std::string& CommandTables::lastName() const {
    switch (lastTable_) {
        case TableId::LongMessages:
            return grid2_.cell(lastRow_, 19);
        case TableId::ShortReplies:
            return grid3_.cell(lastRow_, 8);
        case TableId::ShortCommands:
            break;
    }
    return grid1_.cell(lastRow_, 8);
}

void CommandTables::incnoreply(FrameTexts& texts, TableHooks& hooks) {
    ++NoReplyRun;
    if (NoReplyRun == 8 && hooks.traceAllOn()) hooks.tall();
    ++noReplyCount_;
    if (noReplyCount_ == 100) noReplyCount_ = 0;

    hooks.gettime(scratch_);
    scratch_ += "  ";
    scratch_ += hooks.positionText();
    scratch_ += "  no reply ";
    scratch_ += texts.PreviousFrameLine;
    texts.PreviousFrameLine.swap(scratch_);
    if (hooks.commandTraceOn()) hooks.writeCommandTraceLine(texts.PreviousFrameLine);
    ++revision_;
}

}  // namespace kt1
