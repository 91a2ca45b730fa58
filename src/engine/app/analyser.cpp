#include "engine/app/analyser.h"

#include "engine/link/hex.h"
#include "engine/protocol/codes.h"
#include "engine/protocol/text.h"
#include "engine/protocol/wall_clock.h"

namespace kt1 {

Analyser::Analyser(Host& host) : host_(host), traces_(host) {
    unstampedLine_.reserve(64);
    scratch_.reserve(512);
    // As the main window leaves things once it is created.
    clear();
    trackArm_.setTrackArmType(1);
    controller_.polling().setSeams(&serviceLink_);
}

void Analyser::ServiceLink::sendFrame(const uint8_t* bytes, size_t n) {
    if (n < 2 || n > static_cast<size_t>(kMaxFrameLength - 1)) return;
    a_.tx_.putBytes(bytes, n);
    a_.tx_.sendcmd();
}

void Analyser::dd35SetPoint(bool in) {
    tx_.put(0x64, in ? 0xA0 : 0xA1);
    MachineControl& panel = controller_.panel();
    panel.string2sony(panel.Loc1(), 3);
    tx_.sendcmd();
}

bool Analyser::ServiceLink::statusWindowStep(TransmitBuffer& tx) {
    (void)tx;
    return a_.shownWindows_.statusWindow() && a_.statusWindow_.pollStep(*this);
}

bool Analyser::ServiceLink::dataWindowStep(TransmitBuffer& tx) {
    (void)tx;
    return a_.shownWindows_.dataWindow() && a_.dataWindow_.datarun() &&
           a_.dataWindow_.requestStep(*this);
}

bool Analyser::ServiceLink::dd35Step(TransmitBuffer& tx) {
    tx.put(0x60, a_.dd35Window_.listStep());
    return true;
}

void Analyser::receive(const uint8_t* bytes, size_t n, int64_t stampMicros) {
    setBatchTime(host_.wallClockMs());
    health_.noteBatch(n, stampMicros);
    assembler_.receive(bytes, n, *this);
}

void Analyser::parsenewin() {
    setBatchTime(host_.wallClockMs());
    assembler_.parsenewin(*this);
}

// " SS.mmm   " before a frame's line in the trace ring.
constexpr size_t kStampWidth = 10;

void Analyser::setBatchTime(int64_t ms) {
    if (ms == stamp_.ms) return;
    stamp_.ms = ms;
    const TimeOfDay t = TimeOfDay::fromMs(ms);
    formatSecondsStamp(t, stamp_.seconds);
    formatTimeOfDay(t, stamp_.timeOfDay);
}

void Analyser::lineError(uint8_t byte, LineError error) {
    health_.noteLineError(error);
    ++aciaErrors_;
    scratch_.assign(kHex.digits[byte].data(), 2);
    scratch_ += ' ';
    scratch_ += lineErrorName(error);
    add2trace(scratch_);
}

void Analyser::clear() {
    tables_.reset();
    trackArm_.edpresetinit();
    statgridinit();
}

void Analyser::clearkeyClick() {
    clear();
    resetHealth();
    clearrx();
}

void Analyser::add2trace(std::string_view text) {
    traceRing_.add2trace(text);
    if (observer_) observer_->traceLineAdded(traceRing_.line(traceRing_.size() - 1));
}

void Analyser::skipped(uint8_t byte) {
    health_.noteConsumed(1);
    add2trace(std::string_view(kHex.digits[byte].data(), 2));
    if (byte != 0 && shownWindows_.acia()) ++aciaErrors_;
    if (observer_) observer_->byteSkipped(byte);
}

void Analyser::parseinput(const Frame& frame) {
    ++framesHandled_;
    health_.frameArrived(frame.length);
    startFrame(frame);
    const TableId table = tableOf(frame);
    if (table == TableId::ShortCommands && tables_.awaitReply()) noReply();
    const bool actionCommand = nameFrame(frame);
    if (health_.stamped() && !frame.isReply()) healthName_ = texts_.DecodedName;
    showOnDisplays(frame);
    const TableEntry entry = tables_.enter(table, frame, texts_);
    if (observer_) observedName_ = texts_.DecodedName;
    labelAndTrace(frame, table, actionCommand, entry);
    if (observer_) observer_->frameHandled(unstampedLine_, table, observedName_);
    if (health_.stamped()) healthStep(frame);
}

void Analyser::healthStep(const Frame& frame) {
    ReplyTiming& timing = health_.timing();
    if (!frame.isReply()) {
        timing.command(frame, healthName_, health_.frameFirstStamp(), health_.frameLastStamp());
        return;
    }
    const ReplyTiming::Answer answer = timing.reply(health_.frameFirstStamp());
    // The frame's bytes end a marked line; made only when there is one to mark.
    std::string line;
    auto markWithFrame = [&] {
        line += "  ";
        appendFrameLine(frame, line);
        markLine(line);
    };
    if (answer.late) {
        line = "late reply ";
        appendMillis(line, answer.micros);
        line += " ms to ";
        line += answer.kind->name;
        markWithFrame();
    }
    if (!texts_.PositionFrame) return;
    const auto& mirror = status_.StatusMirror();
    const bool playing = (mirror[1] & kStatusPlayBit) != 0 && status_.mode() == StatusMode::None;
    const TimecodeContinuity::Result r =
        health_.continuity().position(frame, playing, health_.frameFirstStamp());
    if (r.fault == TimecodeContinuity::Fault::None) return;
    line = r.fault == TimecodeContinuity::Fault::Jump     ? "timecode jump "
           : r.fault == TimecodeContinuity::Fault::Repeat ? "timecode repeat "
                                                          : "wrong drop-frame label ";
    line += std::to_string(r.advance);
    line += " frames for ";
    line += std::to_string(static_cast<int64_t>(r.expected + 0.5));
    markWithFrame();
}

void Analyser::markLine(std::string_view text) {
    std::string line = stamp_.timeOfDay;
    line += "  ";
    line += position_.label();
    line += "  ";
    line += text;
    add2trace(line);
    traces_.writeCommandTraceLine(line);
}

void Analyser::startFrame(const Frame& frame) {
    texts_.PreviousFrameLine.swap(texts_.FrameLine);
    texts_.DecodedName.clear();
    if (traces_.ringCheck(frame, traceRing_) && observer_) {
        observer_->traceLineAdded(traceRing_.line(traceRing_.size() - 1));
    }
    traces_.countdown();
    // The seconds stamp, then the frame's bytes; an observer also gets the line unstamped.
    texts_.FrameLine.assign(1, ' ');
    texts_.FrameLine.append(stamp_.seconds, 6);
    texts_.FrameLine.append("   ");
    appendFrameLine(frame, texts_.FrameLine);
    if (observer_) unstampedLine_.assign(texts_.FrameLine, kStampWidth);
    traceRing_.add2trace(texts_.FrameLine);
    if (observer_) observer_->frameTraced(traceRing_.line(traceRing_.size() - 1));

    // A status sense request with one data byte names the first status address it wants.
    if (frame.cmd1() == kStatusSenseCmd1 && frame.cmd2() == cmd2::kStatusSense) {
        texts_.StatusStart = frame.data(0) >> 4;
    }
    texts_.PositionFrame = false;
}

void Analyser::noReply() {
    // The eighth missing reply in a row ends Trace All.
    if (tables_.noReplyRun() == 8 && traces_.traceAllOn()) tall();
    scratch_ = stamp_.timeOfDay;
    scratch_ += "  ";
    scratch_ += position_.label();
    scratch_ += "  no reply ";
    scratch_ += texts_.PreviousFrameLine;
    texts_.PreviousFrameLine.swap(scratch_);
    traces_.writeCommandTraceLine(texts_.PreviousFrameLine);
}

void Analyser::showOnDisplays(const Frame& frame) {
    switch (routeOf(frame)) {
        case Route::TrackArmCommand:
            trackArm_.showFrame(TrackArm::kCmdRow, frame);
            trackArm_.setTrackArmType(frame.length - 4);
            break;
        case Route::TrackArmTally:
            trackArm_.showFrame(TrackArm::kTallyRow, frame);
            break;
        case Route::Position:
            position_.updposition(frame);
            texts_.PositionFrame = true;
            break;
        case Route::Status:
            buildstat(frame);
            break;
        case Route::Dd35:  // the clip window's replies: nothing shows them yet
        case Route::None:
            break;
    }
    showReply(frame);
}

void Analyser::labelAndTrace(const Frame& frame, TableId table, bool actionCommand,
                             TableEntry entry) {
    bool traced = false;
    switch (table) {
        case TableId::ShortCommands:
            if (!actionCommand) return;
            if (frame.group() == group::kTransportControl && frame.cmd2() == cmd2::kLocate) {
                // The label and the trace carry the target as HH:MM:SS:FF.
                texts_.DecodedName.push_back(' ');
                appendHexQuad(texts_.DecodedName, frame.data(3), frame.data(2), frame.data(1),
                              frame.data(0), ':');
            }
            tables_.setCommandLabel(texts_.DecodedName);
            traced = true;
            break;
        case TableId::LongMessages:
            traced = entry.changed;
            break;
        case TableId::ShortReplies:
            if (entry.row == 1) {
                // Row 1's trace name carries the status start address too.
                texts_.DecodedName += " Offset ";
                texts_.DecodedName += std::to_string(texts_.StatusStart);
            }
            // Every Nak is traced; a position reply only through its long form.
            traced = (entry.changed ||
                      (frame.group() == group::kSystemReply && frame.cmd2() == cmd2::kNak)) &&
                     !texts_.PositionFrame;
            break;
    }
    if (traced && traces_.commandTraceOn()) tracecmd(frame);
}

void Analyser::tracecmd(const Frame& frame) {
    if (!traces_.gateOpen(frame)) return;
    scratch_ = stamp_.timeOfDay;
    scratch_ += "  ";
    scratch_ += position_.label();
    scratch_ += ' ';
    scratch_ += texts_.DecodedName;
    scratch_ += "  ";
    scratch_ += texts_.FrameLine;
    // The trace line replaces the frame line, so a missing reply to this command is reported
    // with its traced form.
    texts_.FrameLine.swap(scratch_);
    traces_.writeCommandTraceLine(texts_.FrameLine);
    traces_.countdown();
}

void Analyser::tall() {
    if (!traces_.traceAllOn()) {
        traces_.startTraceAll();
        add2trace("***** Trace Start *****");
        tables_.restartNoReplyRun();
        return;
    }
    traces_.stopTraceAll();
    // The unread bytes go into the ring before it is written.
    clearrx();
    traces_.maketraceall(traceRing_);
}

void Analyser::tcmd() {
    if (!traces_.commandTraceOn()) {
        traces_.startCommandTrace();
        return;
    }
    traces_.stopCommandTrace();
    clearrx();
    traces_.closeCommandTrace();
}

void Analyser::loadSettings(const std::string& path, int32_t designedTop, int32_t designedLeft) {
    settings_.defaultconfig(designedTop, designedLeft);
    std::string error;
    if (LoadConfig(settings_, path, error) == LoadResult::Unreadable) {
        host_.showMessage("I/O error reading the settings file " + path + ": " + error +
                          ". Starting with the default settings.");
    }
    settings_.repair();
}

bool Analyser::saveSettings(const std::string& path) {
    std::string error;
    if (SaveConfig(settings_, path, error)) return true;
    host_.showMessage("I/O error writing the settings file " + path + ": " + error);
    return false;
}

}  // namespace kt1
