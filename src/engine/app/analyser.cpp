#include "engine/app/analyser.h"

#include <algorithm>

#include "engine/app/control_view.h"
#include "engine/base/codes.h"
#include "engine/base/hex.h"
#include "engine/capture/pcapng.h"
#include "engine/health/line_health.h"
#include "engine/link/dispatch.h"
#include "engine/protocol/status.h"
#include "engine/protocol/text.h"
#include "engine/protocol/timecode.h"
#include "engine/protocol/vdcp_names.h"
#include "engine/protocol/wall_clock.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"
#include "engine/trace/trace_controls.h"
#include "engine/trace/trace_ring.h"

namespace kt1 {

Analyser::Analyser(Host& host, FrameModes* modes)
    : host_(host),
      texts_(std::make_unique<FrameTexts>()),
      traceRing_(std::make_unique<TraceRing>()),
      traces_(std::make_unique<TraceControls>(host)),
      tables_(std::make_unique<CommandTables>()),
      trackArm_(std::make_unique<TrackArm>()),
      ownModes_(modes ? nullptr : std::make_unique<FrameModes>()),
      modes_(modes ? *modes : *ownModes_),
      position_(std::make_unique<PositionDisplay>()),
      status_(std::make_unique<StatusDecoder>()),
      health_(std::make_unique<LineHealth>()),
      controlView_(std::make_unique<ControlView>(*this)) {
    tracedLine_.reserve(512);
    traceLine_.reserve(TraceRing::kLineMax);
    scratch_.reserve(512);
    // As the main window leaves things once it is created.
    clear();
    trackArm_->setTrackArmType(1);
}

Analyser::~Analyser() = default;

void Analyser::addListener(FrameListener& listener) {
    listeners_.push_back(&listener);
    if (listener.wantsFrames()) frameListeners_.push_back(&listener);
    if (listener.wantsFrames() && listener.wantsVerdicts()) verdictListeners_.push_back(&listener);
    if (listener.wantsTexts()) textListeners_.push_back(&listener);
    textsWanted_ = !textListeners_.empty();
}

void Analyser::removeListener(FrameListener& listener) {
    std::erase(listeners_, &listener);
    std::erase(frameListeners_, &listener);
    std::erase(verdictListeners_, &listener);
    std::erase(textListeners_, &listener);
    textsWanted_ = !textListeners_.empty();
}

ControlContext& Analyser::controlContext() {
    return *controlView_;
}

void Analyser::setMode(FrameModes::Mode mode, bool on) {
    modes_.set(mode, on);
}

void Analyser::nextTrackFormat() {
    trackArm_->cycleFormat(modes_.driving());
}

void Analyser::holdLegend() {
    status_->holdLegend();
}

void Analyser::releaseLegend() {
    status_->releaseLegend();
}

class Analyser::SorterSink : public StreamSorter::Sink {
  public:
    SorterSink(Analyser& a, FrameAssembler& link, const ReadStamp& stamp, int64_t after)
        : a_(a), link_(link), stamp_(stamp), after_(after) {}
    void nineBytes(const uint8_t* bytes, size_t n, size_t after) override {
        link_.receive(bytes, n, stamp_, a_, behind(after));
    }
    void nineAbandoned() override {
        link_.finish(a_);
        link_.clearrx(a_);
    }
    void vdcpBegins(size_t after) override {
        a_.vdcpFirst_ = byteTimeOf(stamp_, behind(after));
        a_.vdcpFirstPrecision_ = stamp_.precision;
    }
    void vdcpMessage(const uint8_t* bytes, size_t n, size_t after) override {
        const ByteTime last = byteTimeOf(stamp_, behind(after));
        if (n == 1) {
            a_.vdcpMessage(bytes, n, last, last, stamp_.precision);
            return;
        }
        // Its first byte came no later than the characters after it allow: bytes the sorter
        // held before it knew the stream was VDCP carry no time of their own.
        ByteTime first = byteTimeOf(stamp_, behind(after) + static_cast<int64_t>(n - 1));
        StampPrecision precision = stamp_.precision;
        if (a_.vdcpFirst_.timed() && a_.vdcpFirst_.steadyMicros < first.steadyMicros) {
            first = a_.vdcpFirst_;
            precision = looser(a_.vdcpFirstPrecision_, precision);
        }
        a_.vdcpMessage(bytes, n, first, last, precision);
    }
    void unfitBytes(const uint8_t* bytes, size_t n, size_t after,
                    StreamSorter::Unfit why) override {
        if (why == StreamSorter::Unfit::Extended) ++a_.longExtendedFrames_;
        for (size_t i = 0; i < n; ++i)
            a_.unfit(bytes[i], byteTimeOf(stamp_, behind(after) + static_cast<int64_t>(n - 1 - i)));
    }

  private:
    int64_t behind(size_t after) const { return static_cast<int64_t>(after) + after_; }
    Analyser& a_;
    FrameAssembler& link_;
    const ReadStamp& stamp_;
    int64_t after_;
};

void Analyser::receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t after) {
    receive(bytes, n, stamp, assembler_, after);
}

void Analyser::receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp, FrameAssembler& link,
                       int64_t after) {
    for (FrameListener* l : listeners_) l->bytesIn(bytes, n, stamp);
    health_->noteRead(stamp.timed(), stamp.precision);
    if (stamp.msOfDay != kNoStamp) {
        sortAndAssemble(bytes, n, stamp, link, after);
        return;
    }
    // The time of day of the read itself: a tap's merger may hand bytes on well after it.
    ReadStamp withClock = stamp;
    withClock.msOfDay =
        stamp.epochMicros != kNoStamp ? localMsOfDay(stamp.epochMicros) : host_.wallClockMs();
    sortAndAssemble(bytes, n, withClock, link, after);
}

void Analyser::sortAndAssemble(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                               FrameAssembler& link, int64_t after) {
    // Envelopes and VDCP come before the assembler of the link's own stream; a stream may turn
    // to VDCP at any frame, so only with VDCP not looked for do its bytes go straight on.
    if (&link != &assembler_ || sorter_.passThrough()) {
        link.receive(bytes, n, stamp, *this, after);
        return;
    }
    SorterSink sink(*this, link, stamp, after);
    sorter_.feed(bytes, n, sink);
}

void Analyser::vdcpMessage(const uint8_t* bytes, size_t n, const ByteTime& first,
                           const ByteTime& last, StampPrecision precision) {
    const uint64_t number = ++vdcpMessages_;
    setFrameTime(first.msOfDay != kNoStamp  ? first.msOfDay
                 : last.msOfDay != kNoStamp ? last.msOfDay
                                            : host_.wallClockMs());
    std::string& name = vdcpName_;
    vdcpName(bytes, n, name);
    // Traced as a frame is: the seconds, then its bytes and its name.
    std::string& line = vdcpLine_;
    line.assign(1, ' ');
    line.append(stamp_.seconds, sizeof stamp_.seconds);
    line += "   ";
    appendVdcpLine(bytes, n, line);
    line += "  ";
    line += name;
    add2trace(line);
    const VdcpExchanges::Closed closed =
        vdcpExchanges_.message(bytes, n, number, first, last, precision, exchanges_);
    if (closed.exchange && !closed.closedByAnswer) tellExchange(*closed.exchange);
    const VdcpEvent event{.bytes = bytes,
                          .n = n,
                          .name = name,
                          .number = number,
                          .direction = VdcpExchanges::isAnswer(bytes, n) ? FrameDirection::Reply
                                                                         : FrameDirection::Command,
                          .first = first,
                          .last = last,
                          .precision = precision,
                          .exchange = closed.closedByAnswer ? closed.exchange : nullptr};
    for (FrameListener* l : listeners_) l->vdcpMessage(event);
    if (health_->stamped()) vdcpTiming(event, closed);
    if (closed.closedByAnswer) tellExchange(*closed.exchange);
}

void Analyser::vdcpTiming(const VdcpEvent& event, const VdcpExchanges::Closed& closed) {
    ReplyTiming& timing = health_->timing();
    if (event.direction == FrameDirection::Command) {
        if (event.n >= 4)
            timing.vdcpCommand(Request::ofVdcp(event.bytes[2], event.bytes[3]), event.name,
                               event.first.steadyMicros);
        return;
    }
    if (!closed.closedByAnswer) return;
    const ReplyTiming::Kind* kind = timing.add(*closed.exchange);
    if (!kind || !closed.exchange->late) return;
    std::string line = "late reply ";
    appendMillis(line, closed.exchange->replyMicros);
    line += " ms to ";
    line += kind->name;
    line += "  ";
    appendVdcpLine(event.bytes, event.n, line);
    markLine(line);
}

void Analyser::unfit(uint8_t byte, const ByteTime& time) {
    ++unfitBytes_;
    skipped(byte, time);
}

void Analyser::putrx(uint8_t byte) {
    assembler_.putrx(byte);
}

void Analyser::parsenewin() {
    assembler_.parsenewin(*this);
}

void Analyser::setFrameTime(int64_t ms) {
    if (ms == stamp_.ms) return;
    advanceSecondsStamp(stamp_.ms, ms, stamp_.seconds);
    stamp_.ms = ms;
}

const std::string& Analyser::timeOfDay() {
    if (stamp_.timeOfDayMs != stamp_.ms) {
        formatTimeOfDay(TimeOfDay::fromMs(stamp_.ms), stamp_.timeOfDay);
        stamp_.timeOfDayMs = stamp_.ms;
    }
    return stamp_.timeOfDay;
}

void Analyser::draw(int64_t nowMicros) {
    if (const Exchange* x = exchanges_.expire(nowMicros)) tellExchange(*x);
    if (const Exchange* x = vdcpExchanges_.expire(nowMicros, exchanges_)) tellExchange(*x);
    for (FrameListener* l : listeners_) l->draw();
}

void Analyser::finish() {
    // Bytes held to tell VDCP from 9-pin, or inside an envelope, go where they belong first.
    ReadStamp now;
    now.msOfDay = host_.wallClockMs();
    SorterSink sink(*this, assembler_, now, 0);
    sorter_.finish(sink);
    // A candidate still short of bytes will never complete: the frames behind it are taken.
    assembler_.finish(*this);
    if (const Exchange* x = exchanges_.finish()) tellExchange(*x);
    if (const Exchange* x = vdcpExchanges_.finish()) tellExchange(*x);
    for (FrameListener* l : listeners_) l->finish();
}

void Analyser::tellExchange(const Exchange& exchange) {
    for (FrameListener* l : listeners_) l->exchange(exchange);
}

void Analyser::lineError(uint8_t byte, LineError error) {
    health_->noteLineError(error);
    ++aciaErrors_;
    scratch_.assign(kHex.digits[byte].data(), 2);
    scratch_ += ' ';
    scratch_ += lineErrorName(error);
    add2trace(scratch_);
    for (FrameListener* l : listeners_) l->lineError(byte, error);
}

void Analyser::clear() {
    tables_->reset();
    trackArm_->edpresetinit();
    status_->statgridinit();
}

void Analyser::clearAll() {
    clear();
    resetHealth();
    clearrx();
    for (FrameListener* l : listeners_) l->reset();
}

void Analyser::setReplyDeadlineMicros(int64_t micros) {
    health_->timing().setDeadlineMicros(micros);
    exchanges_.setDeadlineMicros(health_->timing().deadlineMicros(), true);
}

void Analyser::setTimecodeRate(TimecodeRate rate) {
    health_->continuity().setRate(rate);
}

void Analyser::resetHealth() {
    health_->timing().reset();
    health_->continuity().reset();
    health_->rules().reset();
    exchanges_.reset();
    vdcpExchanges_.reset();
}

void Analyser::add2trace(std::string_view text) {
    traceRing_->add2trace(text);
    tellTraceLine();
}

void Analyser::tellTraceLine() {
    if (!textsWanted_) return;
    // As the ring holds it: cut to its longest line.
    traceLine_.clear();
    traceRing_->appendLine(traceRing_->size() - 1, traceLine_);
    for (FrameListener* l : textListeners_) l->traceLineAdded(traceLine_);
}

void Analyser::skipped(uint8_t byte, const ByteTime& time) {
    add2trace(std::string_view(kHex.digits[byte].data(), 2));
    if (byte != 0 && modes_.skippedByteCount()) ++aciaErrors_;
    counts_.skipped();
    for (FrameListener* l : listeners_) l->byteSkipped(byte, time);
}

void Analyser::setDialect(Dialect dialect, bool automatic) {
    dialectAuto_ = automatic;
    detector_.reset();
    dialect_ = automatic ? detector_.dialect() : dialect;
}

namespace {

// The event made from constants and then filled in: initialised from the frame's times in one
// expression, the compiler clears the whole event first with a block store that costs more than
// the rest of the frame path's bookkeeping.
FrameEvent blankEvent(const Frame& frame, TableId table) {
    return FrameEvent{frame, table, {}, 0, FrameDirection::Command, {}, {}, 0, {}, nullptr};
}

}  // namespace

void Analyser::parseinput(const Frame& wire, const FrameTimes& times) {
    // The dialect says who sent the frame: every step below, the exchange layer's pairing
    // and the tables' no-reply rule included, reads the frame so turned.
    if (dialectAuto_) dialect_ = detector_.observe(wire);
    if (dialect_ != Dialect::Sony) turned_ = turnedFor(dialect_, wire);
    const Frame& frame = dialect_ == Dialect::Sony ? wire : turned_;
    ++framesHandled_;
    setFrameTime(times.first.msOfDay != kNoStamp ? times.first.msOfDay : host_.wallClockMs());
    const TableId table = tableOf(frame);
    FrameEvent event = blankEvent(frame, table);
    event.number = framesHandled_;
    event.direction = directionOf(frame);
    event.first = times.first;
    event.last = times.last;
    event.gapMicros = times.gapMicros;
    event.precision = times.precision;
    const ExchangeLayer::Closed closed = exchanges_.frame(event);
    // The command before this one had no reply: that is known before this one is handled.
    if (closed.exchange && !closed.closedByReply) tellExchange(*closed.exchange);
    startFrame(frame);
    counts_.frame(frame, table);
    if (table == TableId::ShortCommands && tables_->awaitReply()) noReply();
    const bool actionCommand = nameStep(frame);
    // The name as the table shows it: the label and the trace only append to it.
    nameLength_ = texts_->DecodedName.size();
    showOnDisplays(frame);
    const TableEntry entry = tables_->enter(table, frame, *texts_);
    labelAndTrace(frame, table, actionCommand, entry.changed, entry.row);
    if (closed.closedByReply) event.exchange = closed.exchange;
    if (!frameListeners_.empty()) {
        if (textsWanted_) event.decodedName = shownName();
        for (FrameListener* l : frameListeners_) l->frameHandled(event);
    }
    if (endTraceAll_) {
        endTraceAll_ = false;
        tall();
    }
    FrameVerdict verdict;
    if (health_->stamped()) healthStep(event, closed, verdict);
    for (FrameListener* l : verdictListeners_) l->frameJudged(event, verdict);
    if (closed.closedByReply) tellExchange(*closed.exchange);
}

std::string_view Analyser::shownName() const {
    return std::string_view(texts_->DecodedName).substr(0, nameLength_);
}

void Analyser::healthStep(const FrameEvent& event, const ExchangeLayer::Closed& closed,
                          FrameVerdict& verdict) {
    const Frame& frame = event.frame;
    ReplyTiming& timing = health_->timing();
    // The frame's bytes end a marked line; made only when there is one to mark.
    std::string line;
    auto markWithFrame = [&] {
        line += "  ";
        appendFrameLine(frame, line);
        markLine(line);
    };
    if (!frame.isReply()) {
        const ControllerRules::Breach& breach = verdict.breach =
            health_->rules().command(event, closed.exchange, exchanges_.deadlineMicros(),
                                     exchanges_.judges(event.precision));
        timing.command(event, shownName());
        if (frame.group() == group::kTransportControl)
            health_->continuity().transportCommand(event.last.steadyMicros);
        if (breach.any()) {
            line = controllerBreachText(breach);
            markWithFrame();
        }
        return;
    }
    health_->rules().reply(event);
    if (closed.closedByReply) {
        const ReplyTiming::Kind* kind = timing.add(*closed.exchange);
        if (kind && closed.exchange->late) {
            line = "late reply ";
            appendMillis(line, closed.exchange->replyMicros);
            line += " ms to ";
            line += kind->name;
            markWithFrame();
        }
    }
    if (routeOf(frame) == Route::Status)
        health_->continuity().statusReply(event.first.steadyMicros);
    if (!texts_->PositionFrame) return;
    const auto& mirror = status_->StatusMirror();
    const bool playing = (mirror[1] & kStatusPlayBit) != 0 && status_->mode() == StatusMode::None;
    const TimecodeContinuity::Result& r = verdict.timecode =
        health_->continuity().position(frame, playing, event.first.steadyMicros);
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
    std::string line = timeOfDay();
    line += "  ";
    line += position_->label();
    line += "  ";
    line += text;
    add2trace(line);
    traces_->writeCommandTraceLine(line);
}

void Analyser::startFrame(const Frame& frame) {
    // A missing reply to the last frame is reported with the line its trace left, or else with
    // its line made from its bytes (kept, not the line) when that is asked for.
    if (lineTraced_) {
        texts_->PreviousFrameLine.swap(tracedLine_);
        previousLineMade_ = true;
    } else {
        // Member by member, as they were stored: one copy of the whole would read across the
        // stores just made, which the processor cannot hand on without a stall.
        previous_.frame = current_.frame;
        std::copy_n(current_.seconds, sizeof current_.seconds, previous_.seconds);
        previousLineMade_ = false;
    }
    lineTraced_ = false;
    current_.frame = frame;
    std::copy_n(stamp_.seconds, sizeof stamp_.seconds, current_.seconds);
    frameLineMade_ = false;
    texts_->DecodedName.clear();
    if (traces_->traceAllOn() && traces_->ringCheck(frame, *traceRing_)) tellTraceLine();
    traces_->countdown();
    traceRing_->addFrame(frame, stamp_.seconds);
    for (FrameListener* l : textListeners_) l->frameTraced(frame, stamp_.seconds);

    // A status sense request with one data byte names the first status address it wants.
    if (frame.cmd1() == kStatusSenseCmd1 && frame.cmd2() == cmd2::kStatusSense) {
        texts_->StatusStart = frame.data(0) >> 4;
    }
    texts_->PositionFrame = false;
}

const FrameTexts& Analyser::texts() const {
    makeFrameLine();
    makePreviousFrameLine();
    return *texts_;
}

void Analyser::makeFrameLine() const {
    if (frameLineMade_) return;
    texts_->FrameLine.clear();
    appendStampedFrameLine(current_.frame, current_.seconds, texts_->FrameLine);
    frameLineMade_ = true;
}

void Analyser::makePreviousFrameLine() const {
    if (previousLineMade_) return;
    texts_->PreviousFrameLine.clear();
    // Before the second frame there is no frame before.
    if (previous_.frame.length > 0) {
        appendStampedFrameLine(previous_.frame, previous_.seconds, texts_->PreviousFrameLine);
    }
    previousLineMade_ = true;
}

void Analyser::noReply() {
    // The eighth missing reply in a row ends Trace All, once this frame has been handled
    // (its listeners hear it before the bytes that stopping discards).
    if (tables_->noReplyRun() == 8 && traces_->traceAllOn()) endTraceAll_ = true;
    makePreviousFrameLine();
    scratch_ = timeOfDay();
    scratch_ += "  ";
    scratch_ += position_->label();
    scratch_ += "  no reply ";
    scratch_ += texts_->PreviousFrameLine;
    texts_->PreviousFrameLine.swap(scratch_);
    traces_->writeCommandTraceLine(texts_->PreviousFrameLine);
}

void Analyser::showOnDisplays(const Frame& frame) {
    switch (routeOf(frame)) {
        case Route::TrackArmCommand:
            trackArm_->showFrame(TrackArm::kCmdRow, frame);
            trackArm_->setTrackArmType(frame.length - 4);
            break;
        case Route::TrackArmTally:
            trackArm_->showFrame(TrackArm::kTallyRow, frame);
            break;
        case Route::Position:
            position_->updposition(frame);
            texts_->PositionFrame = true;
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

void Analyser::labelAndTrace(const Frame& frame, TableId table, bool actionCommand, bool changed,
                             int row) {
    bool traced = false;
    switch (table) {
        case TableId::ShortCommands:
            if (!actionCommand) return;
            if (frame.group() == group::kTransportControl && frame.cmd2() == cmd2::kLocate) {
                // The label and the trace carry the target as HH:MM:SS:FF.
                texts_->DecodedName.push_back(' ');
                appendHexQuad(texts_->DecodedName, frame.data(3), frame.data(2), frame.data(1),
                              frame.data(0), ':');
            }
            tables_->setCommandLabel(texts_->DecodedName);
            traced = true;
            break;
        case TableId::LongMessages:
            traced = changed;
            break;
        case TableId::ShortReplies:
            if (row == 1) {
                // Row 1's trace name carries the status start address too.
                texts_->DecodedName += " Offset ";
                texts_->DecodedName += std::to_string(texts_->StatusStart);
            }
            // Every Nak is traced; a position reply only through its long form.
            traced =
                (changed || (frame.group() == group::kSystemReply && frame.cmd2() == cmd2::kNak)) &&
                !texts_->PositionFrame;
            break;
    }
    if (traced && traces_->commandTraceOn()) tracecmd(frame);
}

void Analyser::tracecmd(const Frame& frame) {
    if (!traces_->gateOpen(frame)) return;
    scratch_ = timeOfDay();
    scratch_ += "  ";
    scratch_ += position_->label();
    scratch_ += ' ';
    scratch_ += texts_->DecodedName;
    scratch_ += "  ";
    // A frame traced twice (a status return passes two tables) ends in its first trace line.
    if (!lineTraced_) makeFrameLine();
    scratch_ += lineTraced_ ? tracedLine_ : texts_->FrameLine;
    tracedLine_.swap(scratch_);
    lineTraced_ = true;
    traces_->writeCommandTraceLine(tracedLine_);
    traces_->countdown();
}

void Analyser::tall() {
    if (!traces_->traceAllOn()) {
        traces_->startTraceAll();
        add2trace("***** Trace Start *****");
        tables_->restartNoReplyRun();
        return;
    }
    traces_->stopTraceAll();
    // The unread bytes go into the ring before it is written.
    clearrx();
    traces_->maketraceall(*traceRing_);
}

void Analyser::tcmd() {
    if (!traces_->commandTraceOn()) {
        traces_->startCommandTrace();
        return;
    }
    traces_->stopCommandTrace();
    clearrx();
    traces_->closeCommandTrace();
}

// --- traces ----------------------------------------------------------------------------------

bool Analyser::traceAllOn() const {
    return traces_->traceAllOn();
}

bool Analyser::commandTraceOn() const {
    return traces_->commandTraceOn();
}

const Trigger& Analyser::trigger() const {
    return traces_->trigger();
}

void Analyser::editTraceFileName() {
    traces_->editfname();
}

void Analyser::editTraceAll() {
    traces_->editAllTrace();
}

void Analyser::editCommandTrace() {
    traces_->editCommandTrace();
}

void Analyser::editProtocolNotes() {
    traces_->editprotocol();
}

void Analyser::toggleTrigger() {
    traces_->toggleTrigger();
}

void Analyser::setTrigger() {
    traces_->reloadTrigger();
}

void Analyser::setTriggerFields(const std::string& cmd1, const std::string& cmd2,
                                const std::string& tracelength) {
    traces_->setTriggerFields(cmd1, cmd2, tracelength);
}

void Analyser::setProgramFolder(const std::string& folder) {
    traces_->setProgramFolder(folder);
}

void Analyser::setTraceAllPath(const std::string& path) {
    traces_->setTraceAllPath(path);
}

void Analyser::setTraceCmdPath(const std::string& path) {
    traces_->setTraceCmdPath(path);
}

}  // namespace kt1
