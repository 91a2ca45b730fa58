#include "engine/app/analyser.h"

#include "engine/link/hex.h"
#include "engine/protocol/wall_clock.h"

namespace kt1 {

Analyser::Analyser(Host& host) : host_(host) {
    unstampedLine_.reserve(64);
    scratch_.reserve(512);
    // As the main window leaves things once it is created.
    clear();
    controller_.polling().PollMode = kPollLtc;
    controller_.polling().resetKeySequence();
    trackArm_.setTrackArmType(1);
}

void Analyser::receive(const uint8_t* bytes, size_t n) {
    assembler_.receive(bytes, n, *this);
}

void Analyser::clear() {
    tables_.reset();
    trackArm_.edpresetinit();
    statgridinit();
}

void Analyser::clearkeyClick() {
    clear();
    clearrx();
}

void Analyser::add2trace(std::string_view text) {
    traceRing_.add2trace(text);
    if (observer_) observer_->traceLineAdded(traceRing_.line(traceRing_.size() - 1));
}

void Analyser::skipped(uint8_t byte) {
    add2trace(std::string_view(kHex.digits[byte].data(), 2));
    if (byte != 0 && aciaShown) ++aciaErrors;
    if (observer_) observer_->byteSkipped(byte);
}

void Analyser::checktrace() {
    const Frame& frame = assembler_.currentFrame();
    trigger_.ringCheck(frame, traceAllOn_, traceRing_);
    if (observer_ && traceAllOn_ && trigger_.matches(frame)) {
        observer_->traceLineAdded(traceRing_.line(traceRing_.size() - 1));
    }
    trigger_.countdown();
    const TimeOfDay t = TimeOfDay::fromMs(host_.wallClockMs());
    char stamp[6];
    formatSecondsStamp(t, stamp);
    scratch_.assign(1, ' ');
    scratch_.append(stamp, 6);
    scratch_.append("   ");
    scratch_ += texts_.FrameLine;
    texts_.FrameLine.swap(scratch_);
    traceRing_.add2trace(texts_.FrameLine);
    if (observer_) observer_->frameTraced(traceRing_.line(traceRing_.size() - 1));
}

void Analyser::parseinput(const Frame& frame) {
    ++framesHandled_;
    texts_.PreviousFrameLine.swap(texts_.FrameLine);
    texts_.DecodedName.clear();
    composeFrameLine(frame, texts_.FrameLine);
    if (observer_) unstampedLine_ = texts_.FrameLine;
    checktrace();

    texts_.GroupText.assign(1, hexDigit(frame.group()));
    assignHex2(texts_.Cmd2Text, frame.cmd2());
    // A status sense request with one data byte names the first status address it wants.
    if (frame.cmd1() == 0x61 && frame.cmd2() == 0x20) texts_.StatusStart = frame.data(0) >> 4;
    texts_.PositionFrame = false;

    switch (routeOf(frame)) {
        case Route::TrackArmCommand:
            trackArm_.showFrame(TrackArm::kCmdRow, frame);
            trackArm_.setTrackArmType(frame.length - 4);
            break;
        case Route::TrackArmTally:
            trackArm_.showFrame(TrackArm::kTallyRow, frame);
            break;
        case Route::Position:
            updposition();
            break;
        case Route::Status:
            buildstat();
            break;
        case Route::Dd35:
            dd35Reply();
            break;
        case Route::None:
            break;
    }

    const TableId table = tableOf(frame);
    switch (table) {
        case TableId::LongMessages:
            tables_.buildgrid2(frame, texts_, *this);
            break;
        case TableId::ShortReplies:
            tables_.buildgrid3(frame, texts_, *this);
            break;
        case TableId::ShortCommands:
            tables_.buildgrid1(frame, texts_, *this);
            break;
    }
    if (observer_) observer_->frameHandled(unstampedLine_, table, texts_.DecodedName);
}

void Analyser::gettime(std::string& out) const {
    formatTimeOfDay(TimeOfDay::fromMs(host_.wallClockMs()), out);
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
