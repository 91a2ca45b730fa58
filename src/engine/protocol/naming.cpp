#include "engine/protocol/naming.h"

#include "engine/base/codes.h"
#include "engine/protocol/command_names.h"
#include "engine/protocol/reply_names.h"

namespace kt1 {

bool isActionCommand(const Frame& frame) {
    switch (frame.group()) {
        case group::kSystemControl:
        case group::kTransportControl:
        case group::kPresetSelect:
            return true;
        case group::kMakerRequest:
            return frame.cmd2() >= cmd2::kMakerActionFirst;
        case group::kTrackMacroCommand:
            return frame.cmd2() != cmd2::kMacroTally;
        default:
            return false;
    }
}

bool nameFrame(const Frame& f, const NamingContext& context, std::string& name) {
    bool actionCommand = isActionCommand(f);
    if (context.dialect != Dialect::Sony) {
        if (f.isReply()) actionCommand = false;
        if (nameInDialect(context.dialect, f, name, actionCommand)) return actionCommand;
        // A reply the core vocabulary numbers as a command (or the other way round) has no
        // core name.
        if (f.isReply() != ((f.cmd1() & 0x10) != 0)) return actionCommand;
    }
    switch (f.group()) {
        case group::kSystemControl:
            lastcmd0(f, name, actionCommand);
            break;
        case group::kSystemReply:
            lastcmd1(f, context.dropFrame, name);
            break;
        case group::kTransportControl:
            lastcmd2(f, name, context.frameLine, context.dd35Shown);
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

std::string commandName(const Frame& frame) {
    std::string name;
    nameFrame(frame, NamingContext{}, name);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace kt1
