#include "engine/protocol/command_names.h"

#include "engine/base/codes.h"
#include "engine/protocol/extension_names.h"
#include "engine/protocol/name_table.h"
#include "engine/protocol/text.h"

namespace kt1 {
namespace {

using namespace cmd2;

constexpr auto kGroup0 = makeNameTable({
    {0x0C, "Local Disable"},
    {kDeviceType, "Rq Type", true},
    {0x1D, "Local Enable"},
    {0xB0, "Cmd to Bus Mcn"},
    {0xB1, "Loop Data"},
    {0xB3, "Request Date"},
    {0xB4, "Request Data"},
    {0xB5, "Poz+Tally+Stat"},
    {0xB6, "Write Data"},
    {0xB7, "Request EEprom"},
    {0xCB, "QX Macro"},
});

constexpr auto kStreamerNames = makeNameTable({
    {0x00, "VS New TC"},      {0x01, "VS New Cue"},     {0x02, "VS UPD Cue"},
    {0x03, "VS Del Grp"},     {0x04, "VS Set Q1"},      {0x05, "VS Set Q2"},
    {0x06, "VS Rq Data"},     {0x07, "VS Store"},       {0x08, "VS Delete"},
    {0x09, "VS Wipe On"},     {0x0A, "VS Wipe Off"},    {0x0B, "VS Data On"},
    {0x0C, "VS Data Off"},    {0x0D, "VS Next"},        {0x0E, "VS Prev"},
    {0x0F, "VS Inc TC"},      {0x10, "VS Dec TC"},      {0x11, "VS Transfer"},
    {0x12, "VS Del All"},     {0x13, "VS Internal!"},   {0x14, "VS Wipe Now"},
    {0x15, "VS Invert Disp"}, {0x16, "VS Disp On/Off"}, {0x17, "VS BVB Off"},
    {0x18, "VS BVB On"},      {0x19, "VS QCount Off"},  {0x1A, "VS QCount On"},
    {0x1B, "VS PAL"},         {0x1C, "VS NTSC"},        {0x1D, "VS All Off"},
    {0x1E, "VS All On"},      {0x1F, "VS C/D Off"},     {0x20, "VS C/D On"},
    {0x21, "VS Del Cue"},     {0x22, "VS Pgress On"},   {0x23, "VS Pgress Off"},
    {0x24, "VS Feet 24"},     {0x25, "VS Feet 25"},     {0x26, "VS Timecode"},
    {0x27, "VS Rel Time"},    {0x28, "VS Set Fudge"},   {0x29, "VS Set BT & BPM"},
    {0x2A, "VS Set Std"},     {0x2B, "VS Set RPF"},     {0x2C, "VS Set Ins On/Off"},
});
constexpr std::string_view kStreamerOther = "Streamer";

// Most names are padded to 15 characters so that they line up in the last-command label and
// the trace. "Locate" stays unpadded: the label and the trace add its target after it.
constexpr auto kGroup2 = makeNameTable({
    {kStop, "Stop           "},
    {kPlay, "Play           "},
    {kRecord, "Record         "},
    {kStandbyOff, "Standby Off    "},
    {kStandbyOn, "Standby On     "},
    {kEject, "Eject          "},
    {kFastForward, "Fast Forward   "},
    {0x11, "Jog Forward    "},
    {0x12, "Variplay Fwd   "},
    {0x13, "Shuttle Fwd    "},
    {kFastReverse, "Fast Reverse   "},
    {0x21, "Jog Reverse    "},
    {0x22, "Variplay Rvs   "},
    {0x23, "Shuttle Rvs    "},
    {0x14, "Frame Step Fwd "},
    {0x24, "Frame Step Rvs "},
    {kPreroll, "Pre-Roll       "},
    {kLocate, "Locate"},
    {0x34, "Sync Play      "},
    {0x37, "Chase On       "},
    {0x38, "Prog Play +    "},
    {0x39, "Prog Play -    "},
    {0x40, "Preview        "},
    {0x41, "Review         "},
    {0x42, "Auto Edit      "},
    {0x43, "Out Pt Preview "},
    {kTensionRelease, "Tension Release"},
    {0x54, "Disable Anti-Clog Timer"},
    {0x55, "Enable Anti-Clog Timer"},
    {0x5C, "DMC Set Fwd"},
    {0x5D, "DMC Set Rvs"},
    {0x60, "Full EE Off    "},
    {0x61, "Full EE On     "},
    {0x63, "Select EE On   "},
    {kEditOff, "Edit Off       "},
    {kEditOn, "Edit On        "},
    {0x6A, "Freeze Off     "},
    {0x6B, "Freeze On      "},
    {kDd35OpenFile, "DD35 Open File "},
});
// 20 82 means "open file" to a DD35 clip recorder and "memory write" to other machines.
constexpr std::string_view kMemoryWriteSt = "Memory Write St";

constexpr auto kGroup4 = makeNameTable({
    {0x00, "Timer-1 Preset "}, {0x04, "TC-Gen Preset  "}, {0x05, "User Bit Preset"},
    {0x08, "Timer-1 Reset  "}, {0x10, "Mark In        "}, {0x11, "Mark Out       "},
    {0x12, "Audio In Entry "}, {0x13, "Audio Out Entry"}, {0x14, "Set In         "},
    {0x15, "Set Out        "}, {0x16, "Audio In Preset"}, {0x17, "AudioOut Preset"},
    {0x18, "In Shift +     "}, {0x19, "In Shift -     "}, {0x1A, "Out Shift +    "},
    {0x1B, "Out Shift -    "}, {0x1C, "A-In Shift +   "}, {0x1D, "A-In Shift -   "},
    {0x1E, "A-Out Shift +  "}, {0x1F, "A-Out Shift -  "}, {0x20, "Reset In       "},
    {0x21, "Reset Out      "}, {0x22, "Reset Audio In "}, {0x23, "Reset Audio Out"},
    {0x24, "Recall In      "}, {0x25, "Recall Out     "}, {0x26, "Recall Audio In"},
    {0x27, "Recall AudioOut"}, {0x2D, "Lost Lock Reset"}, {kEditPreset, "Edit Preset Cmd"},
    {0x31, "Set Preroll    "}, {0x32, "Monitor Switch "}, {0x33, "Servo Ref      "},
    {0x34, "Head Select    "}, {0x35, "Set Color frm  "}, {0x36, "Set Timer Mode "},
    {0x37, "Input Check    "}, {0x3A, "Edit Field     "}, {0x3B, "Freeze Mode    "},
    {0x3C, "Set Postroll   "}, {0x3E, "Record Inhibit "}, {0x40, "Auto Mode OFF  "},
    {0x41, "Auto Mode ON   "}, {0x42, "Spot Erase Off "}, {0x43, "Spot Erase On  "},
    {0x44, "Audio Split On "}, {0x45, "Audio Split Of "}, {0x65, "Edit On        "},
    {0x78, "Set Ofset      "}, {0x98, "Output H Phase "}, {0x9B, "Out Video Phase"},
    {0xA0, "Aud Input Level"}, {0xA1, "Aud Out Level  "}, {0xA2, "Aud Adv Level  "},
    {0xA8, "Aud Out Phase  "}, {0xA9, "Aud Adv Phase  "}, {0xAA, "X-Fade Preset  "},
    {0xB8, "Local Key Map  "}, {0xF8, "Still Off Time "}, {0xFA, "Stby Off Time  "},
});

constexpr auto kGroup6 = makeNameTable({
    {0x0A, "Rq Gen Time"},        {0x10, "Rq Record In"},
    {0x11, "Rq Record Out"},      {0x12, "Rq Audio In"},
    {0x13, "Rq Audio Out"},       {0x1A, "Rq Clip"},
    {kStatusSense, "Rq Status"},  {0x21, "Rq Extended Status"},
    {0x23, "Rq Signal Control"},  {0x28, "Rq Local Key Map"},
    {0x2A, "Rq Head Meter"},      {0x2B, "Rq Remain Time"},
    {0x2E, "Rq Speed"},           {0x30, "Rq Track Arm"},
    {0x3E, "Rq Rec Inhibit"},     {0x52, "Rq DA Input Emph"},
    {0x53, "Rq DA PB Emph"},      {0x58, "Rq DA Samp Freq"},
    {0xAA, "Rq X-Fade Time"},     {0x31, "Rq Pre-Roll"},
    {0x36, "Rq Timer Mode"},      {0x81, "DD35 Rq Cur ID"},
    {0x82, "DD35 Rq First ID"},   {0x83, "DD35 Rq Next ID"},
    {0x84, "DD35 Rq 1st Del ID"}, {0x85, "DD35 Rq Next Del ID"},
    {0x86, "DD35 Rq 1st Add ID"}, {0x87, "DD35 Rq Next Add ID"},
    {0x91, "DD35 Rq ClipDur"},    {0xA0, "DD35 Mark/Set In"},
    {0xA1, "DD35 Mark/Set Out"},  {0xA2, "DD35 Make Clip"},
    {0xA3, "DD35 Preset ID"},     {0xA4, "DD35 Set Clip name"},
    {0xA5, "DD35 Goto live"},     {0xA6, "DD35 UmID > LSMID"},
    {0xA7, "DD35 Copy Clip"},
});
// 6X 0C, the current time sense request, by the time source in DATA-1.
constexpr auto kTimeSense = makeNameTable({
    {0x01, "Rq LTC Poz"},
    {0x02, "Rq VITC Poz"},
    {0x04, "Rq Timer 1"},
    {0x1E, "Rq XMC Poz+Stat"},
});
constexpr std::string_view kTimeSenseOther = "Rq Position";

constexpr auto kGroup8 = makeNameTable({
    {kQxPositionStatus, "Rq QX Poz+Status"},
    {0x02, "Rq QX Stream 9"},
    {0x03, "Rq QX Loop"},
    {0x04, "Wrt QX Loop"},
});

constexpr auto kGroupC = makeNameTable({
    {0x20, "Assign Recording Name"},
    {0x21, "Trigger Macro"},
    {0x23, "Edit Command"},
    {0x25, "Set Tk Name"},
    {0x26, "Rq Tk Name", true},
    {0x27, "Rq St Name", true},
    {0x28, "Rq TkName2", true},
    {0x29, "Rq Tk Qty", true},
    {0x30, "Set Tk Input/Playback"},
    {0x31, "Rq Tk Input/Playback", true},
    {0x32, "Set Tk Mute"},
    {0x33, "Rq Tk Mute", true},
    {0x34, "Set Tk Solo"},
    {0x35, "Rq Tk Solo", true},
    {0x36, "Set Tk Rec Enable"},
    {0x37, "Rq Tk Rec Enable", true},
    {0x38, "Set Tk Rec Safe"},
    {0x39, "Rq Tk Rec Safe", true},
    {0x3A, "Set Tk Punch Enab"},
    {0x3B, "Rq Tk Punch Enab", true},
    {0x3C, "Set Tk Solo Safe"},
    {0x3D, "Rq Tk Solo Safe", true},
    {kMacroTally, "Rq Macro Tally", true},
});
// CX 4A, the workstation's play modes, by DATA-1.
constexpr auto kPlayModes = makeNameTable({
    {0x00, "PT Play No Audio"},
    {0x01, "PT Play with Audio"},
    {0x03, "PT Play Delayed Audio"},
    {0x04, "PT Locate Play No Audio"},
    {0x05, "PT Locate Play With Audio"},
    {0x07, "PT Locate Play Delay Audio"},
    {0x10, "PT Offset Play No Audio"},
});
constexpr std::string_view kMacroKeyPrefix = "Macro Key ";

constexpr uint8_t kStreamerBase = 0xB0;

// Names the frame from the table; a request also clears the action flag.
template <typename Table>
void nameRequest(const Table& table, unsigned code, std::string& name, bool& actionCommand) {
    const CodeName* e = nameInto(table, code, name);
    if (e && e->request) actionCommand = false;
}

}  // namespace

void lastcmd0(const Frame& frame, std::string& name, bool& actionCommand) {
    switch (frame.cmd2()) {
        case kExtension:
            qxa0cmd(frame, name);
            return;
        case kStreamer:
            a3cmd(frame, name);
            return;
        default:
            nameRequest(kGroup0, frame.cmd2(), name, actionCommand);
    }
}

void a3cmd(const Frame& frame, std::string& name) {
    unsigned k = frame.data(0);
    if (k >= kStreamerBase) k -= kStreamerBase;
    const CodeName* e = kStreamerNames.find(k);
    setName(name, e ? e->text : kStreamerOther);
}

void lastcmd2(const Frame& frame, std::string& name, std::string_view frameLine, bool dd35Shown) {
    const uint8_t c2 = frame.cmd2();
    if (c2 == kDd35OpenFile && !dd35Shown) {
        setName(name, kMemoryWriteSt);
    } else if (const CodeName* e = kGroup2.find(c2)) {
        setName(name, e->text);
    } else {
        setName(name, frameLine);
    }
}

void lastcmd4(const Frame& frame, std::string& name) {
    nameInto(kGroup4, frame.cmd2(), name);
}

void lastcmd6(const Frame& frame, std::string& name) {
    if (frame.cmd2() == kCurrentTimeSense) {
        const CodeName* e = kTimeSense.find(frame.data(0));
        setName(name, e ? e->text : kTimeSenseOther);
    } else {
        nameInto(kGroup6, frame.cmd2(), name);
    }
}

void lastcmd8(const Frame& frame, std::string& name) {
    nameInto(kGroup8, frame.cmd2(), name);
}

void lastcmdC(const Frame& frame, std::string& name, bool& actionCommand) {
    switch (frame.cmd2()) {
        case kPlayMode:
            nameInto(kPlayModes, frame.data(0), name);
            return;
        case kMacroKey:
            setName(name, kMacroKeyPrefix);
            appendDecimal(name, frame.data(0));
            return;
        default:
            nameRequest(kGroupC, frame.cmd2(), name, actionCommand);
    }
}

}  // namespace kt1
