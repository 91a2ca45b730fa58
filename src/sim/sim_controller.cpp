#include "sim/sim_controller.h"

#include <algorithm>
#include <cmath>

namespace kt1::sim {

namespace {

constexpr int64_t kSecond = 1'000'000;
// Commands of one action go out a video frame or so apart, as an operator's keys would.
constexpr int64_t kKeyGapUs = 40'000;
constexpr int64_t kFirstActionUs = 1'500'000;

// VDCP's CMD-1: the command type in the high nibble (a preset with data sets bit 3), unit 0.
constexpr uint8_t kVdcpImmediate = 0x10;
constexpr uint8_t kVdcpPresetWithData = 0xA0;
constexpr uint8_t kVdcpSense = 0x30;
constexpr uint8_t kVdcpStop = 0x00;
constexpr uint8_t kVdcpPlay = 0x01;
constexpr uint8_t kVdcpPlayCue = 0x24;
constexpr uint8_t kVdcpPortStatus = 0x05;
constexpr uint8_t kVdcpPosition = 0x06;
constexpr uint8_t kVdcpDeviceType = 0x08;
constexpr uint8_t kVdcpPort = 0x01;

// A rate given in requests per second as an exact fraction (to a thousandth).
Periodic perSecond(double rate) {
    if (!(rate > 0)) return {};
    return Periodic(std::max<int64_t>(1, std::llround(rate * 1000)), 1000);
}

enum class Action { Play, Stop, Locate, Jog, Shuttle, Wind, Edit, Preview, Review, Mark, Ee };

struct WeightedAction {
    Action action;
    int weight;
};

constexpr WeightedAction kActions[] = {
    {Action::Play, 4},    {Action::Stop, 2}, {Action::Locate, 3}, {Action::Jog, 2},
    {Action::Shuttle, 2}, {Action::Wind, 1}, {Action::Edit, 2},   {Action::Preview, 1},
    {Action::Review, 1},  {Action::Mark, 1}, {Action::Ee, 1},
};

}  // namespace

SimController::SimController(const ControllerConfig& config, FrameRate rate, Transport::Tape tape)
    : config_(config),
      rate_(rate),
      tape_(tape),
      rng_(config.seed),
      // Position once per video frame unless a rate is given; the first polls follow the
      // type request.
      position_(config.positionPerSecond > 0
                    ? perSecond(config.positionPerSecond)
                    : Periodic(frameRateFraction(rate).num, frameRateFraction(rate).den)),
      status_(perSecond(config.statusPerSecond)),
      nextActionUs_(config.drive ? kFirstActionUs : -1) {}

int64_t SimController::nextDueUs() const {
    if (!typeAsked_) return 0;
    int64_t next = std::min(position_.due(), status_.due());
    if (!script_.empty()) next = std::min(next, script_.front().atUs);
    if (nextActionUs_ >= 0) next = std::min(next, nextActionUs_);
    return next;
}

Frame SimController::timecodeCommand(uint8_t cmd1, uint8_t cmd2, int64_t frame) const {
    const auto tc = toTimecodeBytes(frame, rate_);
    return Frame::make(cmd1, cmd2, {tc[0], tc[1], tc[2], tc[3]});
}

Frame SimController::positionRequest() const {
    return vdcp() ? vdcpMessage(kVdcpSense, kVdcpPosition, {kVdcpPort})
                  : Frame::make(0x61, 0x0C, {config_.positionFlags});
}

void SimController::due(int64_t nowUs, std::vector<Frame>& out) {
    if (!typeAsked_) {
        typeAsked_ = true;
        out.push_back(vdcp() ? vdcpMessage(kVdcpSense, kVdcpDeviceType, {})
                             : Frame::make(0x00, 0x11));
    }
    if (nextActionUs_ >= 0 && nowUs >= nextActionUs_) {
        if (vdcp()) {
            planVdcpAction(nowUs);
        } else {
            planAction(nowUs);
        }
    }
    while (!script_.empty() && script_.front().atUs <= nowUs) {
        out.push_back(script_.front().frame);
        script_.pop_front();
    }
    if (position_.take(nowUs)) out.push_back(positionRequest());
    if (status_.take(nowUs))
        out.push_back(vdcp() ? vdcpMessage(kVdcpSense, kVdcpPortStatus, {kVdcpPort})
                             : Frame::make(0x61, 0x20, {0x0F}));
}

// A playout controller's round: cue a clip, play it for a while, stop; now and then it plays
// on from where it stopped, without a cue.
void SimController::planVdcpAction(int64_t nowUs) {
    const bool cue = !firstActionDone_ || rng_.chance(0.7);
    firstActionDone_ = true;
    int64_t at = nowUs;
    if (cue) {
        static constexpr uint8_t kClip[] = {'C', 'L', 'I', 'P', '0', '0', '0', '1'};
        script(at, vdcpMessage(kVdcpPresetWithData, kVdcpPlayCue,
                               std::vector<uint8_t>(std::begin(kClip), std::end(kClip))));
        at += kKeyGapUs;
    }
    script(at, vdcpMessage(kVdcpImmediate, kVdcpPlay, {}));
    const int64_t playing = rng_.range(2, 5) * kSecond;
    script(at + playing, vdcpMessage(kVdcpImmediate, kVdcpStop, {}));
    nextActionUs_ = at + playing + rng_.range(1, 3) * kSecond;
}

void SimController::onReply(const Frame& command, const Frame* reply) {
    if (!reply || command.cmd1() != 0x61 || command.cmd2() != 0x0C) return;
    if ((reply->cmd1() & 0xF0) != 0x70 || reply->dataCount() < 4) return;
    const uint8_t tc[4] = {reply->data(0), reply->data(1), reply->data(2), reply->data(3)};
    const int64_t frame = fromTimecodeBytes(tc, rate_);
    if (frame >= 0) lastPosition_ = frame;
}

void SimController::planAction(int64_t nowUs) {
    int total = 0;
    for (const auto& a : kActions) total += a.weight;
    int pick = static_cast<int>(rng_.range(0, total - 1));
    // The session opens with play, as an operator's would; then anything goes.
    Action action = Action::Play;
    for (const auto& a : kActions) {
        if (!firstActionDone_) break;
        if (pick < a.weight) {
            action = a.action;
            break;
        }
        pick -= a.weight;
    }
    firstActionDone_ = true;
    const int fps = nominalFps(rate_);
    const int64_t here = lastPosition_ >= 0 ? lastPosition_ : tape_.start;
    int64_t duration = rng_.range(2, 5) * kSecond;
    const bool reverse = rng_.chance(0.4);
    switch (action) {
        case Action::Play:
            script(nowUs, Frame::make(0x20, 0x01));
            duration = rng_.range(3, 6) * kSecond;
            break;
        case Action::Stop:
            script(nowUs, Frame::make(0x20, 0x00));
            break;
        case Action::Locate: {
            const int64_t jump = rng_.range(5, 120) * fps;
            const int64_t target = std::clamp(reverse ? here - jump : here + jump,
                                              tape_.start + 10 * fps, tape_.end - 10 * fps);
            script(nowUs, timecodeCommand(0x24, 0x31, target));
            duration = rng_.range(3, 5) * kSecond;
            break;
        }
        case Action::Jog: {
            const auto speed = static_cast<uint8_t>(rng_.range(0x20, 0x48));
            script(nowUs, Frame::make(0x21, reverse ? 0x21 : 0x11, {speed}));
            script(nowUs + 3 * kSecond / 2, Frame::make(0x21, reverse ? 0x21 : 0x11, {0x00}));
            duration = 2 * kSecond;
            break;
        }
        case Action::Shuttle: {
            const auto speed = static_cast<uint8_t>(rng_.range(0x40, 0x68));
            script(nowUs, Frame::make(0x21, reverse ? 0x23 : 0x13, {speed}));
            script(nowUs + 2 * kSecond, Frame::make(0x20, 0x00));
            duration = 3 * kSecond;
            break;
        }
        case Action::Wind:
            script(nowUs, Frame::make(0x20, reverse ? 0x20 : 0x10));
            script(nowUs + 3 * kSecond / 2, Frame::make(0x20, 0x00));
            duration = 2 * kSecond;
            break;
        case Action::Edit: {
            // An insert edit of video and the first two audio tracks, a few seconds ahead.
            const int64_t in = std::min(here + 8 * fps, tape_.end - 30 * fps);
            const int64_t out = in + rng_.range(3, 6) * fps;
            int64_t at = nowUs;
            script(at, timecodeCommand(0x44, 0x14, in));
            script(at += kKeyGapUs, timecodeCommand(0x44, 0x15, out));
            script(at += kKeyGapUs, Frame::make(0x42, 0x30, {0x53, 0x00}));
            script(at += kKeyGapUs, Frame::make(0x61, 0x30, {0x02}));
            script(at += kKeyGapUs, Frame::make(0x60, 0x10));
            script(at += kKeyGapUs, Frame::make(0x60, 0x11));
            script(at += kKeyGapUs, Frame::make(0x20, 0x42));
            duration = 18 * kSecond;
            break;
        }
        case Action::Preview:
            script(nowUs, Frame::make(0x20, 0x40));
            duration = 8 * kSecond;
            break;
        case Action::Review:
            script(nowUs, Frame::make(0x20, 0x41));
            duration = 8 * kSecond;
            break;
        case Action::Mark:
            script(nowUs, Frame::make(0x40, 0x10));
            script(nowUs + kSecond, Frame::make(0x40, 0x11));
            duration = 2 * kSecond;
            break;
        case Action::Ee:
            script(nowUs, Frame::make(0x20, 0x61));
            script(nowUs + kSecond, Frame::make(0x20, 0x60));
            duration = 2 * kSecond;
            break;
    }
    // A clip server is also asked for its clip list now and then, halfway to the next action,
    // in its own commands: a first ID then the next ones past the last. The draws above stay
    // as they are, so a run's transport actions are those of the tape machines.
    if (config_.dialect == DialectServer::Kind::Odetics ||
        config_.dialect == DialectServer::Kind::Amp) {
        int64_t at = nowUs + duration / 2;
        const bool odetics = config_.dialect == DialectServer::Kind::Odetics;
        if (odetics) script(at, Frame::make(0xA0, 0x14));
        for (int i = 0; i < 4; ++i) script(at += kKeyGapUs, Frame::make(0xA0, 0x15));
    }
    nextActionUs_ = nowUs + duration;
}

}  // namespace kt1::sim
