#include "engine/protocol/dialect.h"

#include "engine/protocol/name_table.h"

namespace kt1 {
namespace {

constexpr int kGroupA = 0xA;
constexpr int kGroupB = 0xB;
constexpr int kGroup8 = 0x8;

// Clip server commands of groups A and B; `request` marks the ones that only ask.
constexpr auto kOdeticsA = makeNameTable({
    {0x01, "Auto Skip"},
    {0x02, "Rec Cue Up w Data"},
    {0x04, "Preview In Preset"},
    {0x05, "Preview Out Preset"},
    {0x06, "Preview In Reset"},
    {0x07, "Preview Out Reset"},
    {0x10, "Erase ID"},
    {0x11, "Erase Segment"},
    {0x14, "List First ID", true},
    {0x15, "List Next ID", true},
    {0x16, "List Clip TC", true},
    {0x17, "List Clip TC+Mcn", true},
    {0x18, "Rq ID Status", true},
    {0x1C, "Rq Longest Space", true},
    {0x20, "Set Device ID"},
    {0x21, "Rq Device ID", true},
});
constexpr auto kOdeticsB = makeNameTable({
    {0x00, "Get Event", true},       {0x01, "Set Target Mcn"},    {0x02, "Set Clip Data"},
    {0x03, "Get Clip Data", true},   {0x04, "Make Clip"},         {0x05, "Set ID Status"},
    {0x06, "List Protect TC", true}, {0x07, "Get Keyword", true}, {0x08, "Set Keyword"},
    {0x09, "Convert ID", true},      {0x0A, "Net Move Clip"},     {0x0B, "Net Move Clip"},
    {0x0C, "Net Copy Clip"},         {0x0D, "Net Copy Clip"},     {0x0E, "Get First Mcn", true},
    {0x0F, "Get Next Mcn", true},    {0x10, "Set Options"},       {0x11, "Get Options", true},
    {0x12, "Set Clip In/Out"},       {0x13, "Go Live"},
});
// The server's answers in groups 8 and 9; an answer without data says there is none.
constexpr auto kOdetics8 = makeNameTable({
    {0x14, "Clip ID"},
    {0x16, "Clip TC"},
    {0x17, "Clip TC+Mcn"},
    {0x18, "ID Status"},
    {0x1C, "Longest Space"},
    {0x21, "Device ID"},
});
constexpr auto kOdetics9 = makeNameTable({
    {0x00, "Event"},
    {0x03, "Clip Data"},
    {0x06, "Protect TC"},
    {0x07, "Keyword"},
    {0x09, "Converted ID"},
    {0x0E, "Network Mcn"},
    {0x0F, "Network Mcn"},
    {0x11, "Options"},
});
constexpr std::string_view kNoClip = "No Clip";
constexpr std::string_view kNoEvent = "No Event";

// Playlist and clip commands of the AMP servers, keyed by CMD-1 and CMD-2 where the core
// table has the same CMD-2 with another data count.
struct AmpCode {
    uint8_t cmd1Mask;
    uint8_t cmd1;
    uint8_t cmd2;
    std::string_view text;
    bool action;
};
constexpr AmpCode kAmp[] = {
    {0xF0, 0x20, 0x29, "Clear Playlist ", true}, {0xFF, 0x41, 0x42, "Playback Loop  ", true},
    {0xFF, 0x41, 0x44, "Stop Mode      ", true}, {0xFF, 0x4F, 0x16, "Append Preset  ", true},
    {0xF0, 0x00, 0x02, "Seek Timeline", true},   {0xF0, 0x80, 0x03, "Seek Rel Clip", true},
    {0xF0, 0xA0, 0x01, "Auto Skip", true},       {0xF0, 0xA0, 0x15, "List Next ID", false},
    {0xF0, 0x80, 0x14, "ID Listing", false},
};

const AmpCode* ampCode(const Frame& f) {
    for (const AmpCode& c : kAmp)
        if ((f.cmd1() & c.cmd1Mask) == c.cmd1 && f.cmd2() == c.cmd2) return &c;
    return nullptr;
}

template <typename Table>
bool nameCommand(const Table& table, const Frame& f, std::string& name, bool& actionCommand) {
    const CodeName* e = nameInto(table, f.cmd2(), name);
    if (!e) return false;
    actionCommand = !e->request;
    return true;
}

bool nameOdetics(const Frame& f, std::string& name, bool& actionCommand) {
    switch (f.group()) {
        case kGroupA:
            return nameCommand(kOdeticsA, f, name, actionCommand);
        case kGroupB:
            return nameCommand(kOdeticsB, f, name, actionCommand);
        case kGroup8:
        case kGroup8 + 1: {
            const CodeName* e =
                f.group() == kGroup8 ? kOdetics8.find(f.cmd2()) : kOdetics9.find(f.cmd2());
            if (!e) return false;
            if (f.dataCount() == 0 && (f.cmd2() == 0x14 || f.cmd2() == 0x00))
                setName(name, f.cmd2() == 0x14 ? kNoClip : kNoEvent);
            else
                setName(name, e->text);
            actionCommand = false;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

std::string_view dialectName(Dialect dialect) {
    switch (dialect) {
        case Dialect::Odetics:
            return "odetics";
        case Dialect::Amp:
            return "amp";
        default:
            return "sony";
    }
}

std::optional<Dialect> parseDialect(std::string_view text) {
    for (Dialect d : {Dialect::Sony, Dialect::Odetics, Dialect::Amp})
        if (text == dialectName(d)) return d;
    return std::nullopt;
}

Sender senderIn(Dialect dialect, const Frame& f) {
    const bool byBit = (f.cmd1() & 0x10) != 0;
    switch (dialect) {
        case Dialect::Odetics:
            if (f.group() == kGroup8) return Sender::Machine;
            if (f.group() == kGroupB) return Sender::Controller;
            break;
        case Dialect::Amp:
            if (f.group() == kGroup8)
                return f.cmd2() == 0x14 ? Sender::Machine : Sender::Controller;
            break;
        default:
            break;
    }
    return byBit ? Sender::Machine : Sender::Controller;
}

bool nameInDialect(Dialect dialect, const Frame& f, std::string& name, bool& actionCommand) {
    switch (dialect) {
        case Dialect::Odetics:
            return nameOdetics(f, name, actionCommand);
        case Dialect::Amp: {
            const AmpCode* c = ampCode(f);
            if (!c) return false;
            setName(name, c->text);
            actionCommand = c->action;
            return true;
        }
        default:
            return false;
    }
}

Dialect DialectDetector::observe(const Frame& f) {
    // Frames no tape machine or analyser interface sends: group B exists only on clip
    // servers, and the clip listing and event requests of group A are theirs; the playlist
    // commands are the AMP servers'.
    const bool odetics =
        (f.group() == kGroupB && kOdeticsB.find(f.cmd2())) ||
        (f.group() == kGroupA && f.cmd2() != 0x01 && f.cmd2() != 0x15 && kOdeticsA.find(f.cmd2()));
    // Of the AMP codes only those of groups 2 and 4 are its own: clip servers skip and list
    // clips in group A too, and group 8 is also the analyser interface's.
    const AmpCode* amp = odetics ? nullptr : ampCode(f);
    const bool ampOnly = amp && (f.group() == 0x2 || f.group() == 0x4);
    if (odetics)
        dialect_ = Dialect::Odetics;
    else if (ampOnly)
        dialect_ = Dialect::Amp;
    return dialect_;
}

}  // namespace kt1
