#include "engine/app/analyser.h"
#include "engine/protocol/codes.h"
#include "engine/protocol/command_names.h"
#include "engine/protocol/reply_names.h"

// Where frames meet the protocol's vocabulary: naming steps, the position display, the status
// decoder and the clip window's replies.

namespace kt1 {

bool Analyser::nameFrame(const Frame& f) {
    std::string& name = texts_.DecodedName;
    bool actionCommand = isActionCommand(f);
    switch (f.group()) {
        case group::kSystemControl:
            lastcmd0(f, name, actionCommand);
            break;
        case group::kSystemReply:
            lastcmd1(f, position_.DropFrame(), name);
            break;
        case group::kTransportControl:
            // An unlisted transport command is named by its stamped frame line.
            lastcmd2(f, name, texts_.FrameLine, shownWindows_.dd35());
            break;
        case group::kPresetSelect:
            lastcmd4(f, name);
            break;
        case group::kSenseRequest:
            lastcmd6(f, name);
            break;
        case group::kSenseReturn:
            lastcmd7(f, name);
            break;
        case group::kMakerRequest:
            lastcmd8(f, name);
            break;
        case group::kMakerReply:
            lastcmd9(f, name);
            break;
        case group::kTrackMacroCommand:
            lastcmdC(f, name, actionCommand);
            break;
        case group::kTrackMacroTally:
            lastcmdD(f, name);
            break;
        default:
            break;
    }
    return actionCommand;
}

void Analyser::showReply(const Frame& f) {
    switch (f.group()) {
        case group::kSystemReply:
            switch (f.cmd2()) {
                case cmd2::kAcknowledge:
                    if (shownWindows_.machineControl()) requestStatus();
                    break;
                case cmd2::kDeviceType:
                    mcnId_ = texts_.DecodedName;
                    break;
                case cmd2::kMemoryData:
                    dataWindow_.memoryReply(f);
                    break;
                case cmd2::kCombinedReport:
                    statusWindow_.showReply(f);
                    break;
                case cmd2::kEepromData:
                    dataWindow_.eepromReply(f);
                    break;
                default:
                    break;
            }
            break;
        case group::kMakerReply:
            if (f.cmd2() == cmd2::kQxPositionStatus) {
                const std::string_view state = qxTransportText(f.data(4));
                if (!state.empty()) tallyLabel_.assign(state);
            }
            break;
        case group::kTrackMacroTally:
            if (f.cmd2() == cmd2::kMacroTally) macroLamps_.showTally(f);
            break;
        default:
            break;
    }
}

void Analyser::requestStatus() {
    const Frame request = Frame::make(kStatusSenseCmd1, cmd2::kStatusSense, {0x0F});
    host_.send(request.begin(), static_cast<size_t>(request.length));
    texts_.StatusStart = 0;
}

void Analyser::buildstat(const Frame& f) {
    const int start = texts_.StatusStart;
    if (!status_.putstatus(f, start)) return;  // a repeated status changes nothing here
    // A changed status return passes the long-message table here and its own table after
    // the displays: a long one is counted twice.
    const TableId table = TableId::LongMessages;
    labelAndTrace(f, table, false, tables_.enter(table, f, texts_));
    // The status row of the track-arm table shows status bytes 5 and 12 whole.
    const int reach = f.length + start;
    if (reach > 4) trackArm_.setStatusCell(1, status_.StatusMirror()[5]);
    if (reach > 11) trackArm_.setStatusCell(2, status_.StatusMirror()[12]);
    status_.showStatus();
    tallyLabel_ = status_.TallyText();
}

void Analyser::statgridinit() {
    status_.statgridinit();
}

}  // namespace kt1
