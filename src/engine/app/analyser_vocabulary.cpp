#include "engine/app/analyser.h"
#include "engine/base/codes.h"
#include "engine/link/dispatch.h"
#include "engine/link/transmit_buffer.h"
#include "engine/protocol/naming.h"
#include "engine/protocol/reply_names.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"

// Where frames meet the protocol's vocabulary: the naming step, the position display, the
// status decoder, the machine type and tally labels and the acknowledge rule.

namespace kt1 {

bool Analyser::nameStep(const Frame& f) {
    // An unlisted transport command is named by its stamped frame line.
    if (f.group() == group::kTransportControl) makeFrameLine();
    const NamingContext context{position_->DropFrame(), shownWindows_.dd35(), texts_->FrameLine,
                                dialect_};
    return nameFrame(f, context, texts_->DecodedName);
}

void Analyser::showReply(const Frame& f) {
    switch (f.group()) {
        case group::kSystemReply:
            switch (f.cmd2()) {
                case cmd2::kAcknowledge:
                    if (shownWindows_.machineControl()) requestStatus();
                    break;
                case cmd2::kDeviceType:
                    mcnId_ = texts_->DecodedName;
                    break;
                case cmd2::kNak:
                    counts_.nak(f.data(0));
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
        default:
            break;
    }
}

void Analyser::requestStatus() {
    if (!tx_) return;
    tx_->put(kStatusSenseCmd1, cmd2::kStatusSense, {0x0F});
    tx_->sendcmd();
    texts_->StatusStart = 0;
}

void Analyser::buildstat(const Frame& f) {
    const int start = texts_->StatusStart;
    if (!status_->putstatus(f, start)) return;  // a repeated status changes nothing here
    // A changed status return passes the long-message table here and its own table after
    // the displays: a long one is counted twice.
    const TableId table = TableId::LongMessages;
    const TableEntry entry = tables_->enter(table, f, *texts_);
    labelAndTrace(f, table, false, entry.changed, entry.row);
    // The status row of the track-arm table shows status bytes 5 and 12 whole.
    const int reach = f.length + start;
    if (reach > 4) trackArm_->setStatusCell(1, status_->StatusMirror()[5]);
    if (reach > 11) trackArm_->setStatusCell(2, status_->StatusMirror()[12]);
    status_->showStatus();
    tallyLabel_ = status_->TallyText();
}

}  // namespace kt1
