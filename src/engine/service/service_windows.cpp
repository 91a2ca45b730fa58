#include "engine/service/service_windows.h"

#include "engine/base/codes.h"
#include "engine/link/transmit_buffer.h"

namespace kt1 {

void ServiceWindows::frameHandled(const HandledFrame& handled) {
    const Frame& f = handled.frame;
    switch (f.group()) {
        case group::kSystemReply:
            switch (f.cmd2()) {
                case cmd2::kMemoryData:
                    data_.memoryReply(f);
                    break;
                case cmd2::kCombinedReport:
                    status_.showReply(f);
                    break;
                case cmd2::kEepromData:
                    data_.eepromReply(f);
                    break;
                default:
                    break;
            }
            break;
        case group::kTrackMacroTally:
            if (f.cmd2() == cmd2::kMacroTally) macroLamps_.showTally(f);
            break;
        case group::kSenseReturn:
            // The clip window hears its four replies only while it is shown.
            if (modes_.dd35Clips()) dd35_.reply(f);
            break;
        default:
            break;
    }
}

const char* ServiceWindows::pollingTurnTakenBy() const {
    if (!modes_.driving()) return "";
    if (modes_.statusPolling() && status_.son()) return "status window";
    if (!modes_.dataPolling() || !data_.datarun()) return "";
    // It takes the turn only with a slot to ask for.
    for (int s = 0; s < DataWindow::kSlots; ++s) {
        if (data_.enabled(s) && data_.address(s)) return "data window";
    }
    return "";
}

bool ServiceWindows::statusWindowStep(TransmitBuffer& tx) {
    (void)tx;
    return modes_.statusPolling() && status_.pollStep(out_);
}

bool ServiceWindows::dataWindowStep(TransmitBuffer& tx) {
    (void)tx;
    return modes_.dataPolling() && data_.datarun() && data_.requestStep(out_);
}

bool ServiceWindows::dd35Step(TransmitBuffer& tx) {
    tx.put(0x60, dd35_.listStep());
    return true;
}

}  // namespace kt1
