#include "sim/machine.h"

#include <cmath>
#include <initializer_list>

#include "engine/base/codes.h"

namespace kt1::sim {

namespace {

// Builds a frame of this group (0 to 15) from its data bytes; CMD-1 carries their count.
Frame makeFrame(int group, uint8_t cmd2, const uint8_t* data, int n) {
    Frame f;
    f.bytes[0] = static_cast<uint8_t>((group << 4) | n);
    f.bytes[1] = cmd2;
    for (int i = 0; i < n; ++i) f.bytes[static_cast<size_t>(2 + i)] = data[i];
    f.bytes[static_cast<size_t>(2 + n)] = checksum(f.bytes.data(), static_cast<size_t>(2 + n));
    f.length = n + 3;
    return f;
}

Frame makeFrame(int group, uint8_t cmd2, std::initializer_list<uint8_t> data) {
    return makeFrame(group, cmd2, data.begin(), static_cast<int>(data.size()));
}

template <size_t N>
Frame makeFrame(int group, uint8_t cmd2, const std::array<uint8_t, N>& data) {
    return makeFrame(group, cmd2, data.data(), static_cast<int>(N));
}

// User bits the tape carries: a fixed reel number, as a real tape's are set once.
constexpr std::array<uint8_t, 4> kTapeUserBits = {0x21, 0x43, 0x65, 0x87};
constexpr uint8_t kVersionDay = 0x12, kVersionMonth = 0x06, kVersionYear = 0x25;

// Status bits that follow a command late on a tape machine: the transport bits of byte 1 (play
// and record rise late, stop stays till then), and edit, EE and select EE of byte 4. The
// transport bits are also those that flicker.
constexpr uint8_t kTransportBits = 0x3F;
constexpr uint8_t kLagMask4 = 0xD0;

// Commands only a tape machine knows: eject, standby, tension release, anti-clog.
bool tapeOnly(uint8_t group, uint8_t cmd2) {
    if (group != group::kTransportControl) return false;
    switch (cmd2) {
        case cmd2::kEject:
        case cmd2::kStandbyOff:
        case cmd2::kStandbyOn:
        case cmd2::kTensionRelease:
        case 0x54:
        case 0x55:
            return true;
        default:
            return false;
    }
}

bool isVariable(uint8_t cmd2) {
    const int low = cmd2 & 0x0F;
    return (cmd2 >> 4) <= 2 && low >= 1 && low <= 3;
}

}  // namespace

struct Machine::Handler {
    uint8_t group;  // high nibble of CMD-1
    uint8_t cmd2;
    int8_t minData;
    int8_t maxData;
    Frame (Machine::*fn)(const Frame&);
    // Transport and preset commands, which a machine under local control ignores.
    bool remoteOnly;
};

Machine::Machine(const MachineConfig& config)
    : config_(config),
      personality_(config.personality ? config.personality : &idealPersonality()),
      dialect_(personality_->name),
      transport_(
          config.rate,
          Transport::Tape{
              config.tapeStart >= 0 ? config.tapeStart : timecodeFrame(0, 58, 0, 0, config.rate),
              config.tapeEnd >= 0 ? config.tapeEnd : timecodeFrame(2, 0, 0, 0, config.rate)},
          config.position >= 0 ? config.position : timecodeFrame(1, 0, 0, 0, config.rate),
          // A machine that shows its cueing also knows a point it cannot reach.
          Transport::Behaviour{personality_->instantLocate, personality_->tapeStaysOut,
                               personality_->locateBit}),
      prerollFrames_(5 * int64_t{nominalFps(config.rate)}),
      churn_(config.seed ^ 0xC11BC0DEull),
      nextChurnUs_(config.clipChurnUs) {
    local_ = personality_->fault == Fault::LocalMode;
    presets_[0x36][0] = 1;
    presets_[0x36][1] = 0x00;
}

void Machine::advanceTo(int64_t nowUs) {
    transport_.advanceTo(nowUs);
    if (config_.localAtUs >= 0 && transport_.now() >= config_.localAtUs) {
        local_ = !local_;  // the operator turns the front panel's switch
        config_.localAtUs = -1;
    }
    while (!config_.jumpsAtUs.empty() && transport_.now() >= config_.jumpsAtUs.front()) {
        jumpFrames_ += 10 * int64_t{nominalFps(config_.rate)};
        config_.jumpsAtUs.erase(config_.jumpsAtUs.begin());
    }
    if (config_.clipChurnUs <= 0) return;
    while (nextChurnUs_ <= nowUs) {
        churnClips();
        nextChurnUs_ += config_.clipChurnUs;
    }
}

// One change at the recorder: a new clip of one to sixty seconds, or one deleted; the store
// keeps at least three clips and at most forty.
void Machine::churnClips() {
    const bool add = clips_.size() <= 3 || (clips_.size() < 40 && churn_.chance(0.6));
    if (!add) {
        if (clips_.remove(
                static_cast<size_t>(churn_.range(0, static_cast<int64_t>(clips_.size()) - 1))))
            return;
    }
    const auto number = churn_.range(100, 999);
    const uint8_t name[4] = {
        static_cast<uint8_t>('0' + number / 100), static_cast<uint8_t>('0' + number / 10 % 10),
        static_cast<uint8_t>('0' + number % 10), static_cast<uint8_t>('A' + churn_.range(0, 5))};
    clips_.add(name, churn_.range(1, 60) * nominalFps(config_.rate));
}

std::array<uint8_t, 2> Machine::deviceType() const {
    int standard = config_.standard;
    if (standard < 0) standard = config_.rate == FrameRate::Fps25 ? 1 : 0;
    return {static_cast<uint8_t>((config_.typeFamily & 0xF0) | (standard & 0x0F)),
            config_.typeModel};
}

Frame Machine::ack() {
    return makeFrame(group::kSystemReply, cmd2::kAcknowledge, {});
}

Frame Machine::nak(uint8_t bits) {
    return makeFrame(group::kSystemReply, cmd2::kNak, {bits});
}

std::array<uint8_t, 4> Machine::timecode(int64_t frame) const {
    return toTimecodeBytes(frame, config_.rate);
}

int64_t Machine::frameFromData(const Frame& f, int first) const {
    const uint8_t bytes[4] = {f.data(first), f.data(first + 1), f.data(first + 2),
                              f.data(first + 3)};
    return fromTimecodeBytes(bytes, config_.rate);
}

int64_t Machine::generatorFrame() const {
    const double elapsed = static_cast<double>(now() - genPresetUs_) / 1e6;
    return genBase_ + static_cast<int64_t>(std::floor(elapsed * framesPerSecond(config_.rate)));
}

int64_t Machine::inPointOrHere() const {
    return points_[0] ? *points_[0] : transport_.frame();
}

Frame Machine::command(const Frame& command) {
    for (const TimeSpan& burst : config_.nakBursts)
        if (burst.holds(transport_.now())) return nak(kNakChecksum);
    static constexpr Handler kHandlers[] = {
        {group::kSystemControl, 0x0C, 0, 0, &Machine::localDisable, false},
        {group::kSystemControl, cmd2::kDeviceType, 0, 0, &Machine::deviceTypeReply, false},
        {group::kSystemControl, 0x1D, 0, 0, &Machine::localEnable, false},
        {group::kSystemControl, 0xB3, 0, 0, &Machine::versionDate, false},
        {group::kSystemControl, cmd2::kMemoryData, 2, 2, &Machine::readMemory, false},
        {group::kSystemControl, cmd2::kCombinedReport, 0, 1, &Machine::combinedReport, false},
        {group::kSystemControl, 0xB6, 3, 3, &Machine::writeMemory, false},
        {group::kSystemControl, cmd2::kEepromData, 2, 2, &Machine::readEeprom, false},
        {group::kSystemControl, 0xBB, 2, 2, &Machine::readXmega, false},
        {group::kTransportControl, cmd2::kStop, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kPlay, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kRecord, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kStandbyOff, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kStandbyOn, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kEject, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kFastForward, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, 0x11, 0, 2, &Machine::variableSpeed, true},
        {group::kTransportControl, 0x12, 0, 2, &Machine::variableSpeed, true},
        {group::kTransportControl, 0x13, 0, 2, &Machine::variableSpeed, true},
        {group::kTransportControl, cmd2::kFastReverse, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, 0x21, 0, 2, &Machine::variableSpeed, true},
        {group::kTransportControl, 0x22, 0, 2, &Machine::variableSpeed, true},
        {group::kTransportControl, 0x23, 0, 2, &Machine::variableSpeed, true},
        {group::kTransportControl, cmd2::kPreroll, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kLocate, 4, 4, &Machine::locateCommand, true},
        {group::kTransportControl, 0x37, 0, 1, &Machine::chaseOn, true},
        {group::kTransportControl, 0x38, 0, 1, &Machine::programPlay, true},
        {group::kTransportControl, 0x39, 0, 1, &Machine::programPlay, true},
        {group::kTransportControl, 0x40, 0, 0, &Machine::editRunCommand, true},
        {group::kTransportControl, 0x41, 0, 0, &Machine::editRunCommand, true},
        {group::kTransportControl, 0x42, 0, 0, &Machine::editRunCommand, true},
        {group::kTransportControl, cmd2::kTensionRelease, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, 0x54, 0, 0, &Machine::antiClog, true},
        {group::kTransportControl, 0x55, 0, 0, &Machine::antiClog, true},
        {group::kTransportControl, 0x60, 0, 0, &Machine::eeCommand, true},
        {group::kTransportControl, 0x61, 0, 0, &Machine::eeCommand, true},
        {group::kTransportControl, 0x63, 0, 0, &Machine::eeCommand, true},
        {group::kTransportControl, cmd2::kEditOff, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kEditOn, 0, 0, &Machine::transportCommand, true},
        {group::kTransportControl, cmd2::kDd35OpenFile, 7, 7, &Machine::openClip, true},
        {group::kPresetSelect, 0x00, 4, 4, &Machine::timePreset, true},
        {group::kPresetSelect, 0x04, 4, 4, &Machine::timePreset, true},
        {group::kPresetSelect, 0x10, 0, 0, &Machine::markPoint, true},
        {group::kPresetSelect, 0x11, 0, 0, &Machine::markPoint, true},
        {group::kPresetSelect, 0x12, 0, 0, &Machine::markPoint, true},
        {group::kPresetSelect, 0x13, 0, 0, &Machine::markPoint, true},
        {group::kPresetSelect, 0x14, 4, 4, &Machine::setPoint, true},
        {group::kPresetSelect, 0x15, 4, 4, &Machine::setPoint, true},
        {group::kPresetSelect, 0x16, 4, 4, &Machine::setPoint, true},
        {group::kPresetSelect, 0x17, 4, 4, &Machine::setPoint, true},
        {group::kPresetSelect, 0x20, 0, 0, &Machine::resetPoint, true},
        {group::kPresetSelect, 0x21, 0, 0, &Machine::resetPoint, true},
        {group::kPresetSelect, 0x22, 0, 0, &Machine::resetPoint, true},
        {group::kPresetSelect, 0x23, 0, 0, &Machine::resetPoint, true},
        {group::kPresetSelect, 0x24, 0, 0, &Machine::recallPoint, true},
        {group::kPresetSelect, 0x25, 0, 0, &Machine::recallPoint, true},
        {group::kPresetSelect, 0x26, 0, 0, &Machine::recallPoint, true},
        {group::kPresetSelect, 0x27, 0, 0, &Machine::recallPoint, true},
        {group::kPresetSelect, cmd2::kEditPreset, 1, 15, &Machine::editPreset, true},
        {group::kPresetSelect, 0x31, 4, 4, &Machine::timePreset, true},
        {group::kPresetSelect, 0x32, 1, 4, &Machine::storePreset, true},
        {group::kPresetSelect, 0x33, 1, 4, &Machine::storePreset, true},
        {group::kPresetSelect, 0x34, 1, 4, &Machine::storePreset, true},
        {group::kPresetSelect, 0x35, 1, 4, &Machine::storePreset, true},
        {group::kPresetSelect, 0x36, 1, 1, &Machine::storePreset, true},
        {group::kPresetSelect, 0x3A, 1, 1, &Machine::storePreset, true},
        {group::kPresetSelect, 0x3C, 4, 4, &Machine::timePreset, true},
        {group::kPresetSelect, 0x40, 0, 0, &Machine::autoMode, true},
        {group::kPresetSelect, 0x41, 0, 0, &Machine::autoMode, true},
        {group::kPresetSelect, 0x44, 0, 0, &Machine::audioSplit, true},
        {group::kPresetSelect, 0x45, 0, 0, &Machine::audioSplit, true},
        {group::kPresetSelect, cmd2::kEditOn, 0, 0, &Machine::transportCommand, true},
        {group::kPresetSelect, 0x78, 4, 4, &Machine::storePreset, true},
        {group::kSenseRequest, 0x0A, 1, 1, &Machine::genTimeSense, false},
        {group::kSenseRequest, cmd2::kCurrentTimeSense, 1, 1, &Machine::currentTimeSense, false},
        {group::kSenseRequest, 0x10, 0, 0, &Machine::pointSense, false},
        {group::kSenseRequest, 0x11, 0, 0, &Machine::pointSense, false},
        {group::kSenseRequest, 0x12, 0, 0, &Machine::pointSense, false},
        {group::kSenseRequest, 0x13, 0, 0, &Machine::pointSense, false},
        {group::kSenseRequest, cmd2::kStatusSense, 1, 1, &Machine::statusSense, false},
        {group::kSenseRequest, cmd2::kEditPresetTally, 0, 1, &Machine::trackArmSense, false},
        {group::kSenseRequest, 0x31, 0, 0, &Machine::presetSense, false},
        {group::kSenseRequest, 0x36, 0, 0, &Machine::presetSense, false},
        {group::kSenseRequest, cmd2::kDd35CurrentId, 0, 0, &Machine::clipSense, false},
        {group::kSenseRequest, cmd2::kDd35FirstNextId, 0, 0, &Machine::clipListSense, false},
        {group::kSenseRequest, 0x83, 0, 0, &Machine::clipListSense, false},
        {group::kSenseRequest, cmd2::kDd35FirstNextDelId, 0, 0, &Machine::clipListSense, false},
        {group::kSenseRequest, 0x85, 0, 0, &Machine::clipListSense, false},
        {group::kSenseRequest, cmd2::kDd35FirstNextAddId, 0, 0, &Machine::clipListSense, false},
        {group::kSenseRequest, 0x87, 0, 0, &Machine::clipListSense, false},
        {group::kSenseRequest, 0x91, 0, 7, &Machine::clipDuration, false},
        {group::kSenseRequest, 0xA0, 0, 4, &Machine::clipPoint, true},
        {group::kSenseRequest, 0xA1, 0, 4, &Machine::clipPoint, true},
        {group::kSenseRequest, 0xA2, 4, 4, &Machine::makeClip, true},
        {group::kSenseRequest, 0xA3, 0, 15, &Machine::clipAck, true},
        {group::kSenseRequest, 0xA4, 0, 15, &Machine::clipAck, true},
        {group::kSenseRequest, 0xA5, 0, 0, &Machine::clipAck, true},
        {group::kMakerRequest, cmd2::kQxPositionStatus, 0, 0, &Machine::positionAndState, false},
        {group::kMakerRequest, 0x02, 0, 0, &Machine::positionAndState, false},
        {group::kMakerRequest, 0x03, 0, 0, &Machine::loopRead, false},
        {group::kMakerRequest, 0x04, 0, 15, &Machine::loopWrite, false},
        {group::kTrackMacroCommand, cmd2::kPlayMode, 1, 5, &Machine::ptPlay, true},
        {group::kTrackMacroCommand, cmd2::kMacroKey, 1, 1, &Machine::macroKey, false},
        {group::kTrackMacroCommand, cmd2::kMacroTally, 0, 0, &Machine::macroTally, false},
    };
    if (auto own = dialect_.answer(*this, command)) return *own;
    const Personality& p = *personality_;
    bool ignored = false;
    const Frame taken = faultyCommand(p.fault, command, ignored);
    const Frame& cmd = taken;
    const int group = cmd.group();
    if (!p.tapeCommands && tapeOnly(static_cast<uint8_t>(group), cmd.cmd2()))
        return nak(kNakUndefined);
    if (!p.hasLocal && group == group::kSystemControl && (cmd.cmd2() == 0x0C || cmd.cmd2() == 0x1D))
        return nak(kNakUndefined);
    for (const Handler& h : kHandlers) {
        if (h.group != group || h.cmd2 != cmd.cmd2()) continue;
        const int n = cmd.dataCount();
        if (n < h.minData || n > h.maxData) return nak(kNakUndefined);
        if ((h.remoteOnly && local_) || ignored) return ack();
        if (p.statusLagFrames == 0 && !p.flicker) return (this->*h.fn)(cmd);
        return execute(cmd, h);
    }
    return nak(kNakUndefined);
}

// A command on a machine whose status follows late or flickers: what the status showed
// before it stays in view for a while.
Frame Machine::execute(const Frame& cmd, const Handler& h) {
    const auto before = liveStatus();
    const auto shown = statusBlock();
    const Frame reply = (this->*h.fn)(cmd);
    const auto after = liveStatus();
    const int64_t now = this->now();
    const Personality& p = *personality_;
    if (p.statusLagFrames > 0 &&
        ((before[1] ^ after[1]) & kTransportBits || (before[4] ^ after[4]) & kLagMask4)) {
        // A second command within the lag starts it again from what was still shown.
        lagByte1_ = shown[1];
        lagByte4_ = shown[4];
        lagUntilUs_ = now + p.statusLagFrames * frameUs();
    }
    if (p.flicker && ((before[1] ^ after[1]) & kTransportBits)) {
        flickerByte1_ = before[1];
        flickerUntilUs_ = now + frameUs();
    }
    return reply;
}

int64_t Machine::frameUs() const {
    return static_cast<int64_t>(1e6 / framesPerSecond(config_.rate));
}

// --- System control -------------------------------------------------------------------------

Frame Machine::localDisable(const Frame&) {
    local_ = false;
    return ack();
}

Frame Machine::localEnable(const Frame&) {
    local_ = true;
    return ack();
}

Frame Machine::deviceTypeReply(const Frame&) {
    return makeFrame(group::kSystemReply, cmd2::kDeviceType, deviceType());
}

Frame Machine::versionDate(const Frame&) {
    return makeFrame(group::kSystemReply, 0xB3, {kVersionDay, kVersionMonth, kVersionYear});
}

void Machine::refreshMemory() {
    const auto tc = timecode(transport_.frame());
    const auto s = reportStatus();
    const auto type = deviceType();
    const int syncError = 0;
    for (uint16_t base : {kMachineBlock, kVirtualBlock}) {
        memory_.writeBlock(base + block::kPosition, tc.data(), tc.size());
        memory_.write(base + block::kTally, tallyCode());
        memory_.write(base + block::kStatus1, s[0]);
        memory_.write(base + block::kStatus2, s[1]);
        memory_.write(base + block::kSyncError, static_cast<uint8_t>(syncError));
        memory_.write(base + block::kFrameRate, static_cast<uint8_t>(nominalFps(config_.rate)));
        memory_.write(base + block::kStatus3, s[2]);
        memory_.write(base + block::kStatus4, s[3]);
        memory_.write(base + block::kStandard, type[0] & 0x0F);
        memory_.write(base + block::kLastTally, stateCode());
    }
    // The other machines' blocks: nothing answers there.
    for (uint16_t i = 1; i < kMachineBlocks; ++i)
        memory_.write(
            static_cast<uint16_t>(kMachineBlock + i * kMachineBlockSize + block::kStatus2), 0x07);
    const auto status = statusBlock();
    memory_.writeBlock(kStatusBlock, status.data(), status.size());
}

Frame Machine::readMemory(const Frame& f) {
    refreshMemory();
    const uint16_t a = static_cast<uint16_t>((f.data(0) << 8) | f.data(1));
    return makeFrame(
        group::kSystemReply, cmd2::kMemoryData,
        {memory_.read(a), memory_.read(static_cast<uint16_t>(a + 1)),
         memory_.read(static_cast<uint16_t>(a + 2)), memory_.read(static_cast<uint16_t>(a + 3))});
}

Frame Machine::writeMemory(const Frame& f) {
    memory_.write(static_cast<uint16_t>((f.data(1) << 8) | f.data(2)), f.data(0));
    return ack();
}

Frame Machine::readEeprom(const Frame& f) {
    return makeFrame(group::kSystemReply, cmd2::kEepromData,
                     {memory_.eeprom(static_cast<uint16_t>((f.data(0) << 8) | f.data(1)))});
}

Frame Machine::readXmega(const Frame& f) {
    refreshMemory();
    const uint16_t a = static_cast<uint16_t>((f.data(0) << 8) | f.data(1));
    return makeFrame(
        1, 0xBB,
        {f.data(0), f.data(1), memory_.read(a), memory_.read(static_cast<uint16_t>(a + 1)),
         memory_.read(static_cast<uint16_t>(a + 2)), memory_.read(static_cast<uint16_t>(a + 3))});
}

Frame Machine::combinedReport(const Frame& f) {
    const uint8_t mcn = f.dataCount() ? f.data(0) : 0x00;
    const auto type = deviceType();
    // The interface serves one machine: the master, the selected one and A are this machine;
    // the others do not answer it, which it reports as no communication.
    if (mcn != 0xFF && mcn != 0x00 && mcn != 0x01) {
        return makeFrame(group::kSystemReply, cmd2::kCombinedReport,
                         {0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0});
    }
    const auto tc = timecode(transport_.frame());
    const auto s = reportStatus();
    return makeFrame(
        group::kSystemReply, cmd2::kCombinedReport,
        {tc[0], tc[1], tc[2], tc[3], tallyCode(), s[0], s[1], s[2], s[3], 0x00, type[0], type[1]});
}

// --- Transport --------------------------------------------------------------------------------

Frame Machine::transportCommand(const Frame& f) {
    switch (f.cmd2()) {
        case cmd2::kStandbyOff:
        case cmd2::kStandbyOn:
        case cmd2::kTensionRelease:
        case cmd2::kEditOff:
        case cmd2::kEditOn:
            break;
        default:  // a command that moves the tape ends a chase
            chase_ = false;
            break;
    }
    switch (f.cmd2()) {
        case cmd2::kStop:
            transport_.stop();
            break;
        case cmd2::kPlay:
            transport_.play();
            break;
        case cmd2::kRecord:
            transport_.record();
            break;
        case cmd2::kStandbyOff:
            transport_.setStandby(false);
            break;
        case cmd2::kStandbyOn:
            transport_.setStandby(true);
            break;
        case cmd2::kEject:
            transport_.eject();
            break;
        case cmd2::kFastForward:
            transport_.fastForward();
            break;
        case cmd2::kFastReverse:
            transport_.fastReverse();
            break;
        case cmd2::kPreroll:
            transport_.preroll(inPointOrHere(), prerollFrames_);
            break;
        case cmd2::kTensionRelease:
            transport_.setTensionRelease();
            break;
        case cmd2::kEditOff:
            transport_.setEditOn(false);
            break;
        default:  // 20 65 and 40 65, edit on
            transport_.setEditOn(true);
            break;
    }
    return ack();
}

Frame Machine::variableSpeed(const Frame& f) {
    static constexpr Motion kModes[] = {Motion::Jog, Motion::Vari, Motion::Shuttle};
    const uint8_t c = f.cmd2();
    if (!isVariable(c)) return nak(kNakUndefined);
    const double speed = speedFromBytes(f.data(0), f.data(1));
    chase_ = false;
    transport_.variable(kModes[(c & 0x0F) - 1], (c >> 4) == 2 ? -speed : speed);
    return ack();
}

// Programmed play: play speed plus (38) or minus (39) DATA-1/256 of it.
Frame Machine::programPlay(const Frame& f) {
    const double offset = f.dataCount() ? f.data(0) / 256.0 : 0.0;
    chase_ = false;
    transport_.variable(Motion::Vari, f.cmd2() == 0x38 ? 1.0 + offset : 1.0 - offset);
    return ack();
}

Frame Machine::chaseOn(const Frame&) {
    chase_ = true;
    return ack();
}

Frame Machine::antiClog(const Frame& f) {
    antiClog_ = f.cmd2() == 0x55;
    return ack();
}

Frame Machine::locateCommand(const Frame& f) {
    const int64_t target = frameFromData(f, 0);
    if (target < 0) return nak(kNakUndefined);
    chase_ = false;
    transport_.locate(target);
    return ack();
}

// The play commands of audio workstations: CX 4A with the kind in DATA-1. 00, 01 and 03 play
// (without, with and with delayed audio); 04, 05 and 07 locate to the timecode that follows
// and play from there; 10 plays from an offset, here from where the tape is.
Frame Machine::ptPlay(const Frame& f) {
    const uint8_t kind = f.data(0);
    const bool locating = kind == 0x04 || kind == 0x05 || kind == 0x07;
    const bool playing = kind == 0x00 || kind == 0x01 || kind == 0x03 || kind == 0x10;
    if (locating) {
        if (f.dataCount() != 5) return nak(kNakUndefined);
        const int64_t target = frameFromData(f, 1);
        if (target < 0) return nak(kNakUndefined);
        chase_ = false;
        transport_.locate(target, true);
        return ack();
    }
    if (!playing || (kind != 0x10 && f.dataCount() != 1)) return nak(kNakUndefined);
    chase_ = false;
    transport_.play();
    return ack();
}

Frame Machine::editRunCommand(const Frame& f) {
    chase_ = false;
    static constexpr EditRun kRuns[] = {EditRun::Preview, EditRun::Review, EditRun::AutoEdit};
    const int64_t out = points_[1] ? *points_[1] : -1;
    transport_.startEdit(kRuns[f.cmd2() - 0x40], inPointOrHere(), out, prerollFrames_);
    return ack();
}

Frame Machine::eeCommand(const Frame& f) {
    if (f.cmd2() == 0x60) {
        fullEe_ = false;
        selectEe_ = false;
    } else if (f.cmd2() == 0x61) {
        fullEe_ = true;
    } else {
        selectEe_ = true;
    }
    return ack();
}

Frame Machine::openClip(const Frame& f) {
    ClipId id;
    for (size_t i = 0; i < id.size(); ++i) id[i] = f.data(static_cast<int>(i));
    return clips_.open(id) ? ack() : nak(kNakUndefined);
}

// --- Presets ---------------------------------------------------------------------------------

Frame Machine::timePreset(const Frame& f) {
    const int64_t value = frameFromData(f, 0);
    if (value < 0) return nak(kNakUndefined);
    switch (f.cmd2()) {
        case 0x00:
            timer1Base_ = transport_.frame() - value;
            break;
        case 0x04:
            genBase_ = value;
            genPresetUs_ = now();
            break;
        case 0x31:
            prerollFrames_ = value;
            break;
        default:  // 3C, postroll
            transport_.setPostroll(value);
            break;
    }
    return ack();
}

Frame Machine::markPoint(const Frame& f) {
    points_[f.cmd2() - 0x10] = transport_.frame();
    return ack();
}

Frame Machine::setPoint(const Frame& f) {
    const int64_t value = frameFromData(f, 0);
    if (value < 0) return nak(kNakUndefined);
    points_[f.cmd2() - 0x14] = value;
    return ack();
}

Frame Machine::resetPoint(const Frame& f) {
    const size_t i = f.cmd2() - 0x20u;
    if (points_[i]) resetPoints_[i] = points_[i];
    points_[i].reset();
    return ack();
}

Frame Machine::recallPoint(const Frame& f) {
    const size_t i = f.cmd2() - 0x24u;
    if (resetPoints_[i]) points_[i] = resetPoints_[i];
    return ack();
}

Frame Machine::editPreset(const Frame& f) {
    trackArmCount_ = f.dataCount();
    trackArms_.fill(0);
    for (int i = 0; i < trackArmCount_; ++i) trackArms_[static_cast<size_t>(i)] = f.data(i);
    return ack();
}

Frame Machine::storePreset(const Frame& f) {
    auto& slot = presets_[f.cmd2()];
    slot[0] = static_cast<uint8_t>(f.dataCount());
    for (int i = 0; i < f.dataCount(); ++i) slot[static_cast<size_t>(1 + i)] = f.data(i);
    return ack();
}

Frame Machine::autoMode(const Frame& f) {
    autoMode_ = f.cmd2() == 0x41;
    return ack();
}

Frame Machine::audioSplit(const Frame& f) {
    audioSplit_ = f.cmd2() == 0x44;
    return ack();
}

// --- Sense requests --------------------------------------------------------------------------

Frame Machine::genTimeSense(const Frame& f) {
    const auto tc = timecode(generatorFrame());
    switch (f.data(0)) {
        case 0x01:
            return makeFrame(group::kSenseReturn, 0x08, tc);
        case 0x10:
            return makeFrame(group::kSenseReturn, 0x09, kTapeUserBits);
        case 0x11:
            return makeFrame(group::kSenseReturn, 0x08,
                             {tc[0], tc[1], tc[2], tc[3], kTapeUserBits[0], kTapeUserBits[1],
                              kTapeUserBits[2], kTapeUserBits[3]});
        default:
            return nak(kNakUndefined);
    }
}

Frame Machine::currentTimeSense(const Frame& f) {
    const uint8_t flags = f.data(0);
    const int64_t here = transport_.frame() + jumpFrames_;
    const auto tc = timecode(here);
    switch (flags) {
        case 0x03:  // LTC or VITC, whichever reads
            return makeFrame(group::kSenseReturn, timeSource(), tc);
        case 0x10:
            return makeFrame(group::kSenseReturn, 0x05, kTapeUserBits);
        case 0x20:
            return makeFrame(group::kSenseReturn, 0x07, kTapeUserBits);
        case 0x11:
        case 0x22:
            return makeFrame(group::kSenseReturn, flags == 0x11 ? cmd2::kLtcTime : cmd2::kVitcTime,
                             {tc[0], tc[1], tc[2], tc[3], kTapeUserBits[0], kTapeUserBits[1],
                              kTapeUserBits[2], kTapeUserBits[3]});
        case 0x1E: {
            const auto s = statusBlock();
            return makeFrame(group::kSenseReturn, cmd2::kXmcPositionStatus,
                             {tc[0], tc[1], tc[2], tc[3], s[0], s[1], s[2], s[3]});
        }
        default:
            break;
    }
    // One time per request: the first of LTC, VITC, timer 1 and timer 2 that is asked for.
    if (flags & 0x01) return makeFrame(group::kSenseReturn, cmd2::kLtcTime, tc);
    if (flags & 0x02) return makeFrame(group::kSenseReturn, cmd2::kVitcTime, tc);
    if (flags & 0x04)
        return makeFrame(group::kSenseReturn, cmd2::kTimer1, timecode(here - timer1Base_));
    if (flags & 0x08)
        return makeFrame(group::kSenseReturn, cmd2::kTimer2,
                         timecode(here - transport_.tape().start));
    return nak(kNakUndefined);
}

Frame Machine::pointSense(const Frame& f) {
    const auto& p = points_[f.cmd2() - 0x10u];
    return makeFrame(group::kSenseReturn, f.cmd2(), p ? timecode(*p) : std::array<uint8_t, 4>{});
}

Frame Machine::statusSense(const Frame& f) {
    const int start = personality_->statusStartIgnored ? 0 : f.data(0) >> 4;
    const int count = f.data(0) & 0x0F;
    const auto s = statusBlock();
    uint8_t bytes[15] = {};
    for (int i = 0; i < count; ++i) {
        const int at = start + i;
        bytes[i] = at < 16 ? s[static_cast<size_t>(at)] : 0;
    }
    return makeFrame(group::kSenseReturn, cmd2::kStatusSense, bytes, count);
}

Frame Machine::trackArmSense(const Frame& f) {
    const int count = f.dataCount() ? (f.data(0) & 0x0F) : trackArmCount_;
    return makeFrame(group::kSenseReturn, cmd2::kEditPresetTally, trackArms_.data(), count);
}

Frame Machine::presetSense(const Frame& f) {
    if (f.cmd2() == 0x31) return makeFrame(group::kSenseReturn, 0x31, timecode(prerollFrames_));
    return makeFrame(group::kSenseReturn, 0x36, {presets_[0x36][1]});
}

// --- Clips -------------------------------------------------------------------------------------

Frame Machine::clipSense(const Frame&) {
    return makeFrame(group::kSenseReturn, cmd2::kDd35CurrentId, clips_.current());
}

Frame Machine::clipListSense(const Frame& f) {
    const uint8_t c = f.cmd2();
    // 82/83 walk all clips, 84/85 the deleted ones, 86/87 the added ones; replies carry the
    // CMD-2 of the list's first request, and no data at the end of the list.
    const ClipStore::List list = c < cmd2::kDd35FirstNextDelId   ? ClipStore::List::All
                                 : c < cmd2::kDd35FirstNextAddId ? ClipStore::List::Deleted
                                                                 : ClipStore::List::Added;
    const uint8_t replyCmd2 = static_cast<uint8_t>(c & ~1u);
    const auto id = (c & 1) == 0 ? clips_.first(list) : clips_.next(list);
    if (!id) return makeFrame(group::kSenseReturn, replyCmd2, {});
    return makeFrame(group::kSenseReturn, replyCmd2, *id);
}

Frame Machine::clipDuration(const Frame& f) {
    ClipId id = clips_.current();
    if (f.dataCount() == 7) {
        for (size_t i = 0; i < id.size(); ++i) id[i] = f.data(static_cast<int>(i));
    } else if (f.dataCount() != 0) {
        return nak(kNakUndefined);
    }
    const auto length = clips_.duration(id);
    if (!length) return nak(kNakUndefined);
    return makeFrame(group::kSenseReturn, 0x91, toTimecodeBytes(*length, config_.rate));
}

Frame Machine::clipPoint(const Frame& f) {
    int64_t value = transport_.frame();
    if (f.dataCount() == 4) {
        value = frameFromData(f, 0);
        if (value < 0) return nak(kNakUndefined);
    } else if (f.dataCount() != 0) {
        return nak(kNakUndefined);
    }
    (f.cmd2() == 0xA0 ? clipIn_ : clipOut_) = value;
    return ack();
}

Frame Machine::makeClip(const Frame& f) {
    const uint8_t name[4] = {f.data(0), f.data(1), f.data(2), f.data(3)};
    const int64_t in = clipIn_ >= 0 ? clipIn_ : transport_.frame();
    const int64_t out = clipOut_ >= 0 ? clipOut_ : in;
    clips_.make(name, in, out);
    clipIn_ = clipOut_ = -1;
    return ack();
}

Frame Machine::clipAck(const Frame&) {
    return ack();
}

// --- The maker's own -------------------------------------------------------------------------

// 80 01 asks for the position and transport state; 80 02 for the same as the interface
// streams it to a second port. Both answer in group 9 with the request's CMD-2.
Frame Machine::positionAndState(const Frame& f) {
    const auto tc = timecode(transport_.frame());
    return makeFrame(group::kMakerReply, f.cmd2(), {tc[0], tc[1], tc[2], tc[3], stateCode()});
}

// The interface's loop-back test: 8X 04 stores up to 15 bytes, 80 03 sends them back.
Frame Machine::loopWrite(const Frame& f) {
    loopCount_ = f.dataCount();
    for (int i = 0; i < loopCount_; ++i) loopData_[static_cast<size_t>(i)] = f.data(i);
    return ack();
}

Frame Machine::loopRead(const Frame&) {
    return makeFrame(group::kMakerReply, 0x03, loopData_.data(), loopCount_);
}

Frame Machine::macroKey(const Frame& f) {
    const int key = f.data(0);
    if (key > 15) return nak(kNakUndefined);
    const auto bit = static_cast<uint8_t>(1u << (key & 7));
    if (key >= 8) {
        recordLamps_ ^= bit;  // record keys arm and disarm
    } else if (key < 4) {
        macroLamps_ = static_cast<uint8_t>((macroLamps_ & 0xF0) | bit);  // one of A to D
    } else if (key == 5 || key == 6) {
        macroLamps_ = static_cast<uint8_t>((macroLamps_ & ~0x60) | bit);  // one bank
    } else {
        macroLamps_ ^= bit;  // E/Macro and Chase toggle
    }
    return ack();
}

Frame Machine::macroTally(const Frame&) {
    return makeFrame(group::kTrackMacroTally, cmd2::kMacroTally, {macroLamps_, recordLamps_});
}

// --- State as bits -------------------------------------------------------------------------------

// LTC reads above about a quarter of play speed, VITC below and in still; when neither
// reads (no tape) the machine gives its corrected LTC. The ideal machine always does.
uint8_t Machine::timeSource() const {
    if (!personality_->sourceBySpeed || !transport_.hasTape()) return cmd2::kCorrectedLtcTime;
    return std::fabs(transport_.speed()) > 0.25 ? cmd2::kLtcTime : cmd2::kVitcTime;
}

std::array<uint8_t, 16> Machine::statusBlock() const {
    auto s = liveStatus();
    if (now() < lagUntilUs_) {
        s[1] = static_cast<uint8_t>((s[1] & ~kTransportBits) | (lagByte1_ & kTransportBits));
        s[4] = static_cast<uint8_t>((s[4] & ~kLagMask4) | (lagByte4_ & kLagMask4));
    }
    if (now() < flickerUntilUs_) s[1] |= flickerByte1_ & kTransportBits;
    return s;
}

std::array<uint8_t, 16> Machine::liveStatus() const {
    const Transport& t = transport_;
    const Motion m = t.motion();
    std::array<uint8_t, 16> s{};
    auto set = [&](int byte, int bit, bool on) {
        if (on) s[static_cast<size_t>(byte)] |= static_cast<uint8_t>(1u << bit);
    };
    set(0, 0, local_);
    set(0, 5, !t.hasTape());
    set(1, 0, m == Motion::Play || m == Motion::Record);
    set(1, 1, t.recording());
    set(1, 2, m == Motion::FastFwd);
    set(1, 3, m == Motion::FastRev);
    set(1, 4, m == Motion::Eject);
    set(1, 5, m == Motion::Stop);
    set(1, 6, t.tensionReleased());
    set(1, 7, t.standby());
    set(2, 0, t.cued());
    set(2, 1, t.still());
    set(2, 2, t.reverse());
    set(2, 3, m == Motion::Vari);
    set(2, 4, m == Motion::Jog);
    set(2, 5, m == Motion::Shuttle);
    set(2, 7, t.servoLocked());
    set(3, 0, points_[0].has_value());
    set(3, 1, points_[1].has_value());
    set(3, 2, points_[2].has_value());
    set(3, 3, points_[3].has_value());
    set(3, 7, autoMode_);
    set(4, 0, t.prerolling() || (personality_->locateBit && m == Motion::Locate));
    set(4, 1, t.editRun() == EditRun::Preview);
    set(4, 2, t.editRun() == EditRun::AutoEdit);
    set(4, 3, t.editRun() == EditRun::Review);
    set(4, 4, t.editing());
    set(4, 6, fullEe_);
    set(4, 7, selectEe_);
    s[5] = trackArms_[0];
    set(7, 4, chasing());
    set(7, 5, audioSplit_);
    set(8, 4, t.atEnd());
    set(8, 5, t.nearEnd());
    s[12] = trackArms_[1];
    set(13, 5, m == Motion::Loading);
    set(13, 6, t.atEnd());
    set(13, 7, t.atStart());
    return s;
}

std::array<uint8_t, 4> Machine::reportStatus() const {
    const Transport& t = transport_;
    const Motion m = t.motion();
    const double speed = std::fabs(t.speed());
    std::array<uint8_t, 4> s{};
    auto set = [&](int byte, int bit, bool on) {
        if (on) s[static_cast<size_t>(byte)] |= static_cast<uint8_t>(1u << bit);
    };
    set(0, 7, t.reverse());
    set(0, 6, !t.servoLocked());
    set(0, 5, t.recording());
    set(0, 4, m == Motion::Locate);
    set(0, 3, trackArmCount_ > 0 && trackArms_[0] != 0);
    set(0, 1, t.editRun() == EditRun::Preview);
    set(0, 0, fullEe_);
    set(1, 7, speed > 0 && speed < 1.0);
    set(1, 6, speed > 1.0);
    set(1, 5, speed > 0);
    set(1, 4, t.cued());
    set(1, 3, m != Motion::Stop);
    // Bits 0 to 2: the machine's condition as one code.
    uint8_t code = 0;
    if (!t.hasTape() || m == Motion::Eject) {
        code = 5;
    } else if (local_) {
        code = 4;
    } else if (t.tensionReleased()) {
        code = 3;
    } else if (t.atStart()) {
        code = 2;
    } else if (t.atEnd()) {
        code = 1;
    }
    s[1] |= code;
    set(2, 3, !chasing());
    set(2, 2, true);  // this machine is the interface's master
    set(2, 0, trackArmCount_ > 0 && trackArms_[0] != 0);
    set(3, 6, m == Motion::Eject);
    set(3, 5, t.standby());
    set(3, 4, local_);
    set(3, 3, t.tensionReleased());
    set(3, 2, !t.hasTape());
    set(3, 1, t.atStart());
    set(3, 0, t.atEnd());
    return s;
}

uint8_t Machine::tallyCode() const {
    const Transport& t = transport_;
    switch (t.motion()) {
        case Motion::Stop:
            return t.tensionReleased() ? 0x0F : 0x01;
        case Motion::Still:
            return 0x02;
        case Motion::Play:
        case Motion::Record:
            return 0x03;
        case Motion::FastFwd:
            return 0x05;
        case Motion::FastRev:
            return 0x06;
        case Motion::Jog:
            return 0x08;
        case Motion::Shuttle:
            return 0x09;
        case Motion::Vari:
            return t.speed() == -1.0 ? 0x04 : 0x0A;
        case Motion::Locate:
            return 0x0B;
        case Motion::Eject:
            return 0x10;
        case Motion::NoTape:
        case Motion::Loading:
            return 0x0F;
    }
    return 0x01;
}

uint8_t Machine::stateCode() const {
    const Transport& t = transport_;
    const bool rev = t.reverse();
    switch (t.motion()) {
        case Motion::Still:
            return 0x02;
        case Motion::Play:
        case Motion::Record:
            return 0x03;
        case Motion::Vari:
            return t.still() ? 0x02 : rev ? 0x04 : 0x05;
        case Motion::Jog:
            return rev ? 0x08 : 0x07;
        case Motion::FastFwd:
            return 0x09;
        case Motion::FastRev:
            return 0x0A;
        case Motion::Locate:
            return rev ? 0x0A : 0x09;
        case Motion::Shuttle:
            return rev ? 0x0C : 0x0B;
        default:
            return 0x01;
    }
}

}  // namespace kt1::sim
