#include "sim/sim_link.h"

#include <algorithm>

namespace kt1::sim {

namespace {

constexpr int kMaxControllerQueue = 4;

Frame frameFromBytes(const std::vector<uint8_t>& bytes) {
    Frame f;
    const size_t n = std::min(bytes.size(), f.bytes.size());
    std::copy_n(bytes.begin(), n, f.bytes.begin());
    f.length = static_cast<int>(n);
    return f;
}

bool isNak(const Frame& f) {
    return (f.cmd1() == 0x11 && f.cmd2() == 0x12) || (f.length == 2 && f.bytes[0] == 0x05);
}

}  // namespace

SimLink::SimLink(const MachineConfig& machine, const LinkConfig& config)
    : machine_(machine),
      config_(config),
      faults_(config.seed ^ 0xFA0175EEDull),
      machineRng_(config.seed ^ 0x3AC41E5ull),
      faultyReplies_(machine_.personality().fault, machine.rate) {
    if (config_.controller) {
        ControllerConfig cc = config_.controllerConfig;
        cc.seed = config_.seed;
        cc.dialect = machine_.serverDialect();
        controller_ =
            std::make_unique<SimController>(cc, machine.rate, machine_.transport().tape());
    }
    scheduleTick();
}

SimLink::~SimLink() = default;

void SimLink::push(Event e) {
    e.seq = seq_++;
    events_.push(e);
}

bool SimLink::advanceTo(int64_t nowUs, int64_t maxEvents) {
    for (int64_t n = 0; !finished_ && !events_.empty() && events_.top().t <= nowUs; ++n) {
        if (n == maxEvents) return false;
        const Event e = events_.top();
        events_.pop();
        now_ = std::max(now_, e.t);
        handle(e);
    }
    if (finished_) return true;
    now_ = std::max(now_, nowUs);
    machine_.advanceTo(now_);
    return true;
}

void SimLink::takeCrossed(std::vector<uint8_t>& out, std::vector<int64_t>* times) {
    out.insert(out.end(), crossed_.begin(), crossed_.end());
    if (times) times->insert(times->end(), crossedTimes_.begin(), crossedTimes_.end());
    crossed_.clear();
    crossedTimes_.clear();
}

void SimLink::scheduleTick() {
    if (!controller_ || tickScheduled_) return;
    Event e{};
    // Never twice at one time: a schedule that failed to move on would otherwise hold the
    // simulated clock still for ever.
    e.t = std::max({now_, controller_->nextDueUs(), lastTickUs_ + 1});
    e.kind = Kind::ControllerTick;
    push(e);
    tickScheduled_ = true;
}

void SimLink::handle(const Event& e) {
    switch (e.kind) {
        case Kind::Byte:
            onByte(e);
            break;
        case Kind::Reply: {
            replyOwed_ = false;
            if (!currentReply_ || e.id != currentId_) break;
            const Frame& r = *currentReply_;
            if (isNak(r)) ++stats_.naks;
            // A machine that spoils its own checksum now and then.
            if (checksum(r.bytes.data(), static_cast<size_t>(r.length - 1)) !=
                r.bytes[static_cast<size_t>(r.length - 1)])
                replyDamaged_ = true;
            replyCrossing_ = true;
            sendOnLine(Line::Up, std::vector<uint8_t>(r.begin(), r.end()), Role::Reply, e.id);
            if (faults_.chance(config_.faults.noise)) {
                std::vector<uint8_t> noise(static_cast<size_t>(faults_.range(1, 3)));
                for (auto& b : noise) b = static_cast<uint8_t>(faults_.next());
                stats_.noiseBytes += static_cast<int64_t>(noise.size());
                sendOnLine(Line::Up, noise, Role::Noise, e.id);
            }
            break;
        }
        case Kind::ControllerTick: {
            tickScheduled_ = false;
            lastTickUs_ = e.t;
            std::vector<Frame> frames;
            controller_->due(e.t, frames);
            if (std::any_of(config_.quiet.begin(), config_.quiet.end(),
                            [&](const TimeSpan& q) { return q.holds(e.t); }))
                frames.clear();
            for (const Frame& f : frames) {
                // A controller whose requests back up skips polls rather than queue them.
                if (controllerQueued_ >= kMaxControllerQueue) break;
                pending_.push_back(
                    {kControllerSource, false, std::vector<uint8_t>(f.begin(), f.end()), {}});
                ++controllerQueued_;
            }
            startNext();
            scheduleTick();
            break;
        }
        case Kind::Timeout:
            if (busy_ && e.id == currentId_ && !currentReply_) {
                if (!currentFragment_) ++stats_.noReply;
                commandDone(e.id, nullptr);
            }
            break;
        case Kind::RxTimeout:
            rxCheckDue_ = false;
            if (rx_.empty()) break;
            if (e.t - rxLastUs_ > kInterByteTimeoutUs) {
                rxTimedOut(e.t);
            } else {
                armRxCheck(rxLastUs_);
            }
            break;
        case Kind::Stray: {
            const auto it = strays_.find(e.id);
            if (it == strays_.end()) break;
            const StrayReply r = it->second;
            strays_.erase(it);
            if (isNak(r.frame)) ++stats_.naks;
            sendOnLine(Line::Up, std::vector<uint8_t>(r.frame.begin(), r.frame.end()), Role::Stray,
                       r.turn);
            break;
        }
        case Kind::Silence: {
            const int source = static_cast<int>(static_cast<int64_t>(e.id));
            HostFramer& h = framer(source);
            if (!h.partial.empty() && e.t - h.lastUs > silenceUs(source)) {
                dropPartial(source, h);
                startNext();
            }
            break;
        }
    }
}

void SimLink::sendOnLine(Line line, const std::vector<uint8_t>& frame, Role role, uint64_t id) {
    std::vector<uint8_t> bytes = frame;
    size_t lost = bytes.size();
    if (role == Role::Command || role == Role::Reply) {
        if (faults_.chance(config_.faults.corrupt)) {
            bytes.back() ^= static_cast<uint8_t>(1u << faults_.range(0, 7));
            ++stats_.corruptFrames;
            if (role == Role::Reply) replyDamaged_ = true;
        }
        if (faults_.chance(config_.faults.loseByte)) {
            lost = static_cast<size_t>(faults_.range(0, static_cast<int64_t>(bytes.size()) - 1));
            ++stats_.lostBytes;
            if (role == Role::Reply) replyDamaged_ = true;
        }
    }
    const auto li = static_cast<size_t>(line);
    int64_t t = std::max(now_, lineFree_[li]);
    // Noise comes in the pause after a frame, not glued to it.
    if (role == Role::Noise) t += 2 * kByteUs;
    const int64_t gap =
        role == Role::Command && currentSource_ == kControllerSource ? config_.byteGapUs : 0;
    const bool paused = (role == Role::Reply || role == Role::Stray) &&
                        machine_.personality().fault == Fault::PausedReplies;
    for (size_t i = 0; i < bytes.size(); ++i) {
        t += kByteUs;
        if (i > 0) t += gap;
        if (paused && i == 2) t += kReplyPauseUs;
        Event e{};
        e.t = t;
        e.kind = Kind::Byte;
        e.line = line;
        e.byte = bytes[i];
        e.lost = i == lost;
        e.last = i + 1 == bytes.size();
        e.role = role;
        e.id = id;
        push(e);
    }
    lineFree_[li] = t;
}

void SimLink::onByte(const Event& e) {
    if (!e.lost) {
        crossed_.push_back(e.byte);
        crossedTimes_.push_back(e.t);
        ++stats_.bytes;
        if (config_.tap) {
            const int line = static_cast<int>(e.line);
            tapLines_[static_cast<size_t>(line)].push_back(e.byte);
            if (!tapRuns_.empty() && tapRuns_.back().first == line) {
                ++tapRuns_.back().second;
            } else {
                tapRuns_.emplace_back(line, 1);
            }
        }
        if (e.line == Line::Down) {
            onMachineByte(e.byte, e.t);
        } else if (e.id != 0 && e.id == machinePortId_) {
            machinePortOut_.push_back(e.byte);  // the answer to the outside controller
        }
    }
    if (!e.last || e.role == Role::Noise) return;
    if (e.role == Role::Fragment) {
        // Its sender has been silent longer than the machine waits, so the machine's timer has
        // run out by the time its last byte is in.
        if (!rx_.empty()) rxTimedOut(e.t);
    } else {
        ++stats_.frames;
    }
    if (e.role == Role::Stray) {
        ++stats_.replies;
    } else if (e.role == Role::Reply) {
        replyCrossing_ = false;
        ++stats_.replies;
        commandDone(e.id, replyDamaged_ ? nullptr : &*currentReply_);
    } else {
        // A command that a lost byte left short: the machine waits for the rest.
        if (!rx_.empty()) armRxCheck(e.t);
        Event timeout{};
        timeout.t = e.t + kReplyTimeoutUs;
        timeout.kind = Kind::Timeout;
        timeout.id = e.id;
        push(timeout);
    }
    if (config_.frameLimit > 0 && stats_.frames >= config_.frameLimit) finished_ = true;
}

Frame SimLink::nak(uint8_t reason) const {
    // A VDCP server says the same reasons in its own Nak.
    return machine_.serverDialect() == DialectServer::Kind::Vdcp ? vdcpNak(reason)
                                                                 : Machine::nak(reason);
}

void SimLink::armRxCheck(int64_t lastUs) {
    if (rxCheckDue_) return;
    Event e{};
    e.t = lastUs + kInterByteTimeoutUs + 1;
    e.kind = Kind::RxTimeout;
    push(e);
    rxCheckDue_ = true;
}

// The rest of a command did not come in time: the machine drops what it has and says so.
void SimLink::rxTimedOut(int64_t t) {
    rx_.clear();
    ++stats_.timeouts;
    const bool sameTurn = busy_ && rxTurn_ == currentId_ && !currentReply_ && !replyOwed_;
    answer(nak(kNakTimeout), t, sameTurn);
}

int64_t SimLink::replyDelay() {
    const Personality& p = machine_.personality();
    if (p.firstReplyUs > 0 &&
        std::find(answered_.begin(), answered_.end(), currentSource_) == answered_.end()) {
        answered_.push_back(currentSource_);
        return p.firstReplyUs;
    }
    if (p.replyMinUs >= 0) return machineRng_.range(p.replyMinUs, p.replyMaxUs);
    return config_.replyDelayUs;
}

int64_t SimLink::shortestReplyDelay() const {
    const Personality& p = machine_.personality();
    return p.replyMinUs >= 0 ? p.replyMinUs : config_.replyDelayUs;
}

// Sends the machine's answer after its reply delay: as the answer of the command on the line,
// or outside its turn.
void SimLink::answer(const Frame& reply, int64_t t, bool sameTurn) {
    const Personality& p = machine_.personality();
    if (p.fault == Fault::Dead) return;
    Frame r = faultyReplies_(reply);
    if (machineRng_.chance(p.replyChecksumError))
        r.bytes[static_cast<size_t>(r.length - 1)] ^= 0x01;
    Event e{};
    e.t = t + replyDelay();
    if (sameTurn) {
        currentReply_ = r;
        replyOwed_ = true;
        e.kind = Kind::Reply;
        e.id = currentId_;
    } else {
        strays_[nextStray_] = {r, rxTurn_};
        e.kind = Kind::Stray;
        e.id = nextStray_++;
    }
    push(e);
}

void SimLink::onMachineByte(uint8_t b, int64_t t) {
    if (!rx_.empty() && t - rxLastUs_ > kInterByteTimeoutUs) rxTimedOut(t);
    if (rx_.empty()) rxTurn_ = currentId_;
    rxLastUs_ = t;
    rx_.push_back(b);
    if (rx_.size() < messageLength(machine_.serverDialect(), rx_)) {
        if (config_.byteGapUs > 0) armRxCheck(t);
        return;
    }
    onCommand(t);
    rx_.clear();
}

// A whole command in the machine's receiver (rx_).
void SimLink::onCommand(int64_t t) {
    const bool sameTurn = busy_ && rxTurn_ == currentId_;
    if (sameTurn && (replyOwed_ || replyCrossing_)) {
        // It came before the answer to the command ahead of it: that answer becomes the Nak,
        // or when it is already on its way, the Nak follows it.
        ++stats_.overruns;
        if (replyOwed_) {
            currentReply_ = nak(kNakOverrun);
        } else {
            answer(nak(kNakOverrun), t, false);
        }
        return;
    }
    if (sameTurn && machine_.personality().firstControllerOwns) {
        if (!owner_) owner_ = currentSource_;
        if (*owner_ != currentSource_) {
            ++stats_.notOwner;
            return;
        }
    }
    Frame reply;
    if (messageChecksumOk(machine_.serverDialect(), rx_)) {
        machine_.advanceTo(t);
        reply = machine_.command(frameFromBytes(rx_));
    } else {
        reply = nak(kNakChecksum);
    }
    if (sameTurn && faults_.chance(config_.faults.dropReply)) {
        ++stats_.droppedReplies;
        return;
    }
    answer(reply, t, sameTurn);
}

void SimLink::commandDone(uint64_t id, const Frame* reply) {
    if (!busy_ || id != currentId_) return;
    if (currentSource_ == kControllerSource && controller_)
        controller_->onReply(currentCommand_, reply);
    busy_ = false;
    startNext();
}

void SimLink::startNext() {
    if (busy_ || pending_.empty() || finished_) return;
    Pending p = std::move(pending_.front());
    pending_.pop_front();
    if (p.source == kControllerSource) {
        --controllerQueued_;
        ++stats_.controllerCommands;
    } else if (!p.fragment) {
        ++(p.source == kMachinePortSource ? stats_.machinePortCommands : stats_.hostCommands);
    }
    busy_ = true;
    ++currentId_;
    currentSource_ = p.source;
    currentFragment_ = p.fragment;
    if (p.source == kMachinePortSource) machinePortId_ = currentId_;
    currentCommand_ = frameFromBytes(p.bytes);
    currentReply_.reset();
    replyDamaged_ = false;
    sendOnLine(Line::Down, p.bytes, p.fragment ? Role::Fragment : Role::Command, currentId_);
    if (!p.behind.empty()) {
        ++stats_.machinePortCommands;
        sendOnLine(Line::Down, p.behind, Role::Command, currentId_);
    } else if (p.source == kControllerSource && faults_.chance(config_.faults.overrun)) {
        // The controller's next poll, too soon: it is whole at the machine before the answer
        // to this one has started, so the machine sees the overrun.
        const Frame request = controller_->positionRequest();
        const std::vector<uint8_t> poll(request.begin(), request.end());
        if (shortestReplyDelay() > static_cast<int64_t>(poll.size()) * kByteUs) {
            ++stats_.controllerCommands;
            sendOnLine(Line::Down, poll, Role::Command, currentId_);
        }
    }
}

void SimLink::hostInput(int source, const uint8_t* bytes, size_t n) {
    if (source >= 0) sourceInput(source, bytes, n);
}

void SimLink::machinePortInput(const uint8_t* bytes, size_t n) {
    // A two-wire line hands the controller its own bytes back before any answer.
    if (machine_.personality().fault == Fault::EchoingLine)
        machinePortOut_.insert(machinePortOut_.end(), bytes, bytes + n);
    sourceInput(kMachinePortSource, bytes, n);
}

void SimLink::takeTap(std::vector<uint8_t>& controllerLine, std::vector<uint8_t>& machineLine,
                      TapRuns* runs) {
    if (runs) runs->insert(runs->end(), tapRuns_.begin(), tapRuns_.end());
    tapRuns_.clear();
    for (size_t i = 0; i < 2; ++i) {
        auto& out = i == static_cast<size_t>(Line::Down) ? controllerLine : machineLine;
        out.insert(out.end(), tapLines_[i].begin(), tapLines_[i].end());
        tapLines_[i].clear();
    }
}

void SimLink::takeMachinePort(std::vector<uint8_t>& out) {
    out.insert(out.end(), machinePortOut_.begin(), machinePortOut_.end());
    machinePortOut_.clear();
}

void SimLink::close() {
    // Fragments were counted when their sender fell silent.
    for (const Pending& p : pending_) {
        if (p.source != kControllerSource && !p.fragment)
            stats_.hostBytesDropped += static_cast<int64_t>(p.bytes.size());
    }
    pending_.clear();
    auto drop = [this](HostFramer& h) {
        stats_.hostBytesDropped += static_cast<int64_t>(h.partial.size());
        h.partial.clear();
    };
    drop(machinePort_);
    for (HostFramer& h : hosts_) drop(h);
    finished_ = true;
}

SimLink::HostFramer& SimLink::framer(int source) {
    if (source == kMachinePortSource) return machinePort_;
    if (hosts_.size() <= static_cast<size_t>(source))
        hosts_.resize(static_cast<size_t>(source) + 1);
    return hosts_[static_cast<size_t>(source)];
}

int64_t SimLink::silenceUs(int source) const {
    return source == kMachinePortSource ? kInterByteTimeoutUs : kHostPartialTimeoutUs;
}

void SimLink::queue(Pending p) {
    if (finished_) return;
    if (pending_.size() >= kMaxPending) {
        stats_.hostBytesDropped += static_cast<int64_t>(p.bytes.size());
        return;
    }
    pending_.push_back(std::move(p));
}

// A machine-port command sent before the answer to the one ahead of it crosses right behind
// that one, as it would on the machine's own line.
bool SimLink::sendBehind(const std::vector<uint8_t>& frame) {
    if (busy_ && currentSource_ == kMachinePortSource && !currentFragment_ && !replyCrossing_) {
        ++stats_.machinePortCommands;
        sendOnLine(Line::Down, frame, Role::Command, currentId_);
        return true;
    }
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        if (it->source != kMachinePortSource) continue;
        if (it->fragment || !it->behind.empty()) return false;
        it->behind = frame;
        return true;
    }
    return false;
}

void SimLink::dropPartial(int source, HostFramer& h) {
    // The bytes still cross, as they would on the line, and the machine forgets them.
    stats_.hostBytesDropped += static_cast<int64_t>(h.partial.size());
    ++stats_.partialCommands;
    if (pending_.size() < kMaxPending) pending_.push_back({source, true, std::move(h.partial), {}});
    h.partial.clear();
}

void SimLink::sourceInput(int source, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    HostFramer& h = framer(source);
    const int64_t silence = silenceUs(source);
    if (!h.partial.empty() && now_ - h.lastUs > silence) dropPartial(source, h);
    for (size_t i = 0; i < n; ++i) {
        h.partial.push_back(bytes[i]);
        if (h.partial.size() < messageLength(machine_.serverDialect(), h.partial)) continue;
        if (source != kMachinePortSource || !sendBehind(h.partial))
            queue({source, false, std::move(h.partial), {}});
        h.partial.clear();
    }
    h.lastUs = now_;
    if (!h.partial.empty()) {
        Event e{};
        e.t = now_ + silence + 1;
        e.kind = Kind::Silence;
        e.id = static_cast<uint64_t>(static_cast<int64_t>(source));
        push(e);
    }
    startNext();
}

}  // namespace kt1::sim
