#include "engine/app/control_view.h"
#include "engine/link/dispatch.h"
#include "engine/protocol/timecode.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"

// What controller mode reads from the analyser, and the little it changes there.

namespace kt1 {

bool Analyser::ControlView::linkChecked() const {
    return a_.host_.linkChecked();
}

bool Analyser::ControlView::serialPortOpen() const {
    return a_.host_.serialPortOpen();
}

bool Analyser::ControlView::awaitingReply() const {
    return a_.tables_->awaitingReply();
}

int Analyser::ControlView::replyWait() const {
    return a_.tables_->replyWait();
}

void Analyser::ControlView::replyWaitTick() {
    a_.tables_->replyWaitTick();
}

int Analyser::ControlView::trackArmType() const {
    return a_.trackArm_->trackArmType();
}

void Analyser::ControlView::setTrackArmType(int value) {
    a_.trackArm_->setTrackArmType(value);
}

const std::string& Analyser::ControlView::positionText() const {
    return a_.position_->label();
}

bool Analyser::ControlView::dropFrame() const {
    return a_.position_->DropFrame();
}

void Analyser::ControlView::statusRequested() {
    a_.texts_->StatusStart = 0;
}

}  // namespace kt1
