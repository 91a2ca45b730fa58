#include "engine/app/analyser.h"
#include "engine/protocol/command_names.h"
#include "engine/protocol/reply_names.h"

// Where frames meet the protocol's vocabulary: naming steps, the position display, the status
// decoder and the clip window's replies.

namespace kt1 {

void Analyser::nameFrame(int group) {
    const Frame& f = currentFrame();
    std::string& name = texts_.DecodedName;
    switch (group) {
        case 0x0:
            kt1::lastcmd0(f, name, tables_.ActionCommand);
            break;
        case 0x1:
            lastcmd1();
            break;
        case 0x2:
            kt1::lastcmd2(f, name, texts_.FrameLine, dd35Shown);
            break;
        case 0x4:
            kt1::lastcmd4(f, name);
            break;
        case 0x6:
            kt1::lastcmd6(f, name);
            break;
        case 0x7:
            kt1::lastcmd7(f, name);
            break;
        case 0x8:
            kt1::lastcmd8(f, name);
            break;
        case 0x9:
            lastcmd9();
            break;
        case 0xC:
            kt1::lastcmdC(f, name, tables_.ActionCommand);
            break;
        case 0xD:
            lastcmdD();
            break;
        default:
            break;
    }
}

void Analyser::lastcmd1() {
    const Frame& f = currentFrame();
    kt1::lastcmd1(f, position_.DropFrame(), texts_.DecodedName);
    switch (f.cmd2()) {
        case kAcknowledge:
            if (controller_.machineControlShown()) requestStatus();
            break;
        case kDeviceType:
            mcnId_ = texts_.DecodedName;
            break;
        case kMemoryData:
            dataWindow_.memoryReply(f);
            break;
        case kCombinedReport:
            statusWindow_.showReply(f);
            break;
        case kEepromData:
            dataWindow_.eepromReply(f);
            break;
        default:
            break;
    }
}

void Analyser::requestStatus() {
    tx_.put(0x61, 0x20, {0x0F});
    tx_.sendcmd();
    texts_.StatusStart = 0;
}

void Analyser::lastcmd9() {
    const Frame& f = currentFrame();
    kt1::lastcmd9(f, texts_.DecodedName);
    if (f.cmd2() != kQxPositionStatus) return;
    const std::string_view state = qxTransportText(f.data(4));
    if (!state.empty()) tallyLabel_.assign(state);
}

void Analyser::lastcmdD() {
    const Frame& f = currentFrame();
    kt1::lastcmdD(f, texts_.DecodedName);
    if (f.cmd2() == kMacroTally) macroLamps_.showTally(f);
}

void Analyser::updposition() {
    position_.updposition(currentFrame());
    texts_.PositionFrame = true;
}

void Analyser::buildstat() {
    const Frame& f = currentFrame();
    const int start = texts_.StatusStart;
    if (!status_.putstatus(f, start)) return;  // a repeated status changes nothing here
    tables_.buildgrid2(f, texts_, *this);
    // The status row of the track-arm table shows status bytes 5 and 12 whole.
    const int reach = f.length + start;
    if (reach > 4) trackArm_.setStatusCell(1, status_.StatusMirror()[5]);
    if (reach > 11) trackArm_.setStatusCell(2, status_.StatusMirror()[12]);
    status_.showStatus();
    tallyLabel_ = status_.TallyText();
}

void Analyser::dd35Reply() {}

void Analyser::statgridinit() {
    status_.statgridinit();
}

}  // namespace kt1
