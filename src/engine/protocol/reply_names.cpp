#include "engine/protocol/reply_names.h"

#include "engine/base/codes.h"
#include "engine/protocol/device_types.h"
#include "engine/protocol/extension_names.h"
#include "engine/protocol/name_table.h"

namespace kt1 {
namespace {

using namespace cmd2;

constexpr auto kGroup1 = makeNameTable({
    {kAcknowledge, "Ack"},
    {kNak, "Nak"},
    {0xB3, "Version Date"},
    {kMemoryData, "Data"},
    {kCombinedReport, "QX Poz+Tal+stat+ID"},
});

// A Nak is refined only when DATA-1 is exactly one of these single error bits.
constexpr auto kNakReasons = makeNameTable({
    {0x01, "Nak Undefined"},
    {0x04, "Nak Checksum"},
    {0x10, "Nak Parity"},
    {0x20, "Nak Overun"},
    {0x40, "Nak Framing"},
    {0x80, "Nak Timeout"},
});

constexpr auto kGroup7 = makeNameTable({
    {kTimer1, "Timer-1"},
    {kTimer2, "Timer-2"},
    {kLtcTime, "LTC"},
    {0x05, "LTC USER"},
    {kVitcTime, "VITC"},
    {0x07, "VITC USER"},
    {0x08, "Gen Time"},
    {0x09, "Gen User"},
    {0x0D, "Data Missing"},
    {0x10, "Record In"},
    {0x11, "Record Out"},
    {0x12, "Audio In"},
    {0x13, "Audio Out"},
    {kCorrectedLtcTime, "Corrected LTC"},
    {0x15, "Hold LTC USER"},
    {kCorrectedVitcTime, "Corrected VITC"},
    {0x17, "Hold VITC USER"},
    {0x1A, "Clip No."},
    {kXmcPositionStatus, "XMC Poz+Stat"},
    {kStatusSense, "Status"},
    {0x21, "Extended Status"},
    {0x23, "Signal Control"},
    {0x28, "Local Key Map"},
    {0x2A, "Head Meter"},
    {0x2B, "Remaining Time"},
    {0x2E, "Cmd Speed"},
    {kEditPresetTally, "Edit Preset Tally"},
    {0x31, "Pre-Roll"},
    {0x36, "Timer Mode"},
    {0x3E, "Rec Inhibit"},
    {0x52, "DA Input Emph"},
    {0x53, "DA PB Emph"},
    {0x58, "DA Samp Freq"},
    {kDd35CurrentId, "Current ID"},
    {kDd35FirstNextId, "1st/Next ID"},
    {kDd35FirstNextDelId, "1st/Next Del ID"},
    {kDd35FirstNextAddId, "1st/Next Add ID"},
    {0x91, "ID Duration"},
    {0xA6, "Converted LSMID"},
    {0xAA, "X-Fade Time"},
});

constexpr auto kGroup9 = makeNameTable({
    {kQxPositionStatus, "QX Poz+Status"},
    {0x02, "QX Stream 9"},
    {0x03, "QX Loop"},
});

constexpr auto kGroupD = makeNameTable({
    {0x26, "Track Name"},
    {0x27, "Stem Name"},
    {0x28, "Track Name2"},
    {0x31, "PEC/Direct Tally"},
    {0x33, "Mute Tally"},
    {0x35, "Solo Tally"},
    {0x37, "Rec Enab Tally"},
    {0x39, "Rec Safe Tally"},
    {0x3B, "Trk Punch Tally"},
    {0x3D, "Solo Safe Tally"},
    {kMacroTally, "Macro Tally"},
});

constexpr auto kTallyWords = makeNameTable({
    {0x01, "stop"},
    {0x02, "pause"},
    {0x03, "play"},
    {0x04, "rvsplay"},
    {0x05, "ffwd"},
    {0x06, "frwd"},
    {0x07, "progplay"},
    {0x08, "jog"},
    {0x09, "shuttle"},
    {0x0A, "variplay"},
    {0x0B, "locate"},
    {0x0C, "setoffset"},
    {0x0D, "spare"},
    {0x0E, "chaseon"},
    {0x0F, "unlace"},
    {0x10, "eject"},
});
constexpr std::string_view kTallyWordOther = "Unkown";

constexpr auto kQxTransport = makeNameTable({
    {0x01, "Stop"},
    {0x02, "Pause"},
    {0x03, "Play"},
    {0x04, "RVSPlay"},
    {0x05, "Fwd"},
    {0x06, "Rwd"},
    {0x07, "Jog Fwd"},
    {0x08, "Jog Rvs"},
    {0x09, "Fast Fwd"},
    {0x0A, "Fast Rvs"},
    {0x0B, "Shuttle Fwd"},
    {0x0C, "Shuttle Rvs"},
});

}  // namespace

void lastcmd1(const Frame& frame, bool dropFrame, std::string& name) {
    switch (frame.cmd2()) {
        case kDeviceType:
            typeName(frame, dropFrame, name);
            return;
        case kExtension:
            qxa0tally(frame, name);
            return;
        case kNak: {
            const CodeName* reason = kNakReasons.find(frame.data(0));
            setName(name, reason ? reason->text : kGroup1.text(kNak));
            return;
        }
        default:
            nameInto(kGroup1, frame.cmd2(), name);
    }
}

void lastcmd7(const Frame& frame, std::string& name) {
    nameInto(kGroup7, frame.cmd2(), name);
}
void lastcmd9(const Frame& frame, std::string& name) {
    nameInto(kGroup9, frame.cmd2(), name);
}
void lastcmdD(const Frame& frame, std::string& name) {
    nameInto(kGroupD, frame.cmd2(), name);
}

std::string_view TallyWord(unsigned code) {
    const CodeName* e = kTallyWords.find(code);
    return e ? e->text : kTallyWordOther;
}

std::string_view qxTransportText(unsigned code) {
    return kQxTransport.text(code);
}

}  // namespace kt1
