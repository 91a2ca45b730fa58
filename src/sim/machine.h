#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/frame.h"
#include "sim/clip_store.h"
#include "sim/dialect_server.h"
#include "sim/personality.h"
#include "sim/rng.h"
#include "sim/service_memory.h"
#include "sim/tape_timecode.h"
#include "sim/tape_transport.h"

namespace kt1::sim {

// A span of simulated time, from the start of the run.
struct TimeSpan {
    int64_t fromUs = 0;
    int64_t forUs = 0;
    bool holds(int64_t t) const { return t >= fromUs && t < fromUs + forUs; }
};

struct MachineConfig {
    FrameRate rate = FrameRate::Fps25;
    // Device type: family (its low nibble is the video standard) and model; a BVW-75.
    uint8_t typeFamily = 0x20;
    uint8_t typeModel = 0x25;
    // Video standard nibble of the type reply; -1 follows the frame rate (PAL 1, NTSC 0).
    int standard = -1;
    // Tape start, end and starting position as timecode frame numbers; -1 for the default
    // 62-minute cassette from 00:58:00:00, cued at 01:00:00:00.
    int64_t tapeStart = -1;
    int64_t tapeEnd = -1;
    int64_t position = -1;
    // The recorder's operator adds and deletes a clip every this many microseconds (0:
    // never), choosing by the seed.
    int64_t clipChurnUs = 0;
    uint64_t seed = 1;
    // Which machine this is; null for the ideal one.
    const Personality* personality = nullptr;
    // The front panel's local switch is turned at this time (-1: never).
    int64_t localAtUs = -1;
    // While one of these holds, every command is answered with a Nak (checksum).
    std::vector<TimeSpan> nakBursts;
    // At each of these times the timecode read from the tape jumps 10 s ahead.
    std::vector<int64_t> jumpsAtUs;
};

// Bits of the Nak reply 11 12.
inline constexpr uint8_t kNakUndefined = 0x01;
inline constexpr uint8_t kNakChecksum = 0x04;
inline constexpr uint8_t kNakOverrun = 0x20;
inline constexpr uint8_t kNakTimeout = 0x80;

// The controlled machine: answers each command as a VTR or disk recorder does, from its
// transport, its presets and its service memory. Time comes from the caller; advance the
// machine to a command's arrival time before handing it the command.
class Machine {
  public:
    explicit Machine(const MachineConfig& config);

    void advanceTo(int64_t nowUs);
    int64_t now() const { return transport_.now(); }

    // The reply to one command frame (checksum already checked).
    Frame command(const Frame& cmd);
    static Frame nak(uint8_t bits);

    // Status bytes 0 to 15 as the status sense returns them (late, or flickering, as this
    // machine's status is).
    std::array<uint8_t, 16> statusBlock() const;
    // The maker's four status bytes of the combined report.
    std::array<uint8_t, 4> reportStatus() const;
    // Transport state codes of the combined report and of the position and state reply.
    uint8_t tallyCode() const;
    uint8_t stateCode() const;

    const Transport& transport() const { return transport_; }
    const ClipStore& clips() const { return clips_; }
    const ServiceMemory& memory() const { return memory_; }
    FrameRate rate() const { return config_.rate; }
    const Personality& personality() const { return *personality_; }
    DialectServer::Kind serverDialect() const { return dialect_.kind(); }
    std::array<uint8_t, 2> deviceType() const;
    bool local() const { return local_; }
    int trackArmCount() const { return trackArmCount_; }
    const std::array<uint8_t, 15>& trackArms() const { return trackArms_; }
    std::optional<int64_t> point(int index) const { return points_[static_cast<size_t>(index)]; }
    uint8_t macroLamps() const { return macroLamps_; }
    uint8_t recordLamps() const { return recordLamps_; }
    // Chasing: by the chase command (until a command moves the tape) or the macro Chase key.
    bool chasing() const { return chase_ || (macroLamps_ & 0x80) != 0; }
    bool antiClogTimer() const { return antiClog_; }

    struct Handler;

  private:
    using Reply = Frame;
    // Handlers, one per command; see the dispatch table in the source.
    Reply localDisable(const Frame&);
    Reply localEnable(const Frame&);
    Reply deviceTypeReply(const Frame&);
    Reply versionDate(const Frame&);
    Reply readMemory(const Frame&);
    Reply combinedReport(const Frame&);
    Reply writeMemory(const Frame&);
    Reply readEeprom(const Frame&);
    Reply readXmega(const Frame&);
    Reply transportCommand(const Frame&);
    Reply variableSpeed(const Frame&);
    Reply locateCommand(const Frame&);
    Reply editRunCommand(const Frame&);
    Reply eeCommand(const Frame&);
    Reply openClip(const Frame&);
    Reply timePreset(const Frame&);
    Reply markPoint(const Frame&);
    Reply setPoint(const Frame&);
    Reply resetPoint(const Frame&);
    Reply recallPoint(const Frame&);
    Reply editPreset(const Frame&);
    Reply storePreset(const Frame&);
    Reply autoMode(const Frame&);
    Reply audioSplit(const Frame&);
    Reply genTimeSense(const Frame&);
    Reply currentTimeSense(const Frame&);
    Reply pointSense(const Frame&);
    Reply statusSense(const Frame&);
    Reply trackArmSense(const Frame&);
    Reply presetSense(const Frame&);
    Reply clipSense(const Frame&);
    Reply clipListSense(const Frame&);
    Reply clipDuration(const Frame&);
    Reply clipPoint(const Frame&);
    Reply makeClip(const Frame&);
    Reply clipAck(const Frame&);
    Reply positionAndState(const Frame&);
    Reply macroKey(const Frame&);
    Reply macroTally(const Frame&);
    Reply chaseOn(const Frame&);
    Reply programPlay(const Frame&);
    Reply antiClog(const Frame&);
    Reply ptPlay(const Frame&);
    Reply loopWrite(const Frame&);
    Reply loopRead(const Frame&);

    static Reply ack();
    std::array<uint8_t, 4> timecode(int64_t frame) const;
    int64_t frameFromData(const Frame& f, int first) const;
    int64_t generatorFrame() const;
    int64_t inPointOrHere() const;
    void refreshMemory();
    std::array<uint8_t, 16> liveStatus() const;
    Reply execute(const Frame& cmd, const Handler& h);
    int64_t frameUs() const;
    uint8_t timeSource() const;
    void churnClips();

    MachineConfig config_;
    const Personality* personality_;
    DialectServer dialect_;
    Transport transport_;
    ClipStore clips_;
    ServiceMemory memory_;
    bool local_ = false;
    int64_t jumpFrames_ = 0;  // added to the timecode read, by the jumps so far
    bool fullEe_ = false;
    bool selectEe_ = false;
    bool autoMode_ = false;
    bool audioSplit_ = false;
    // In, out, audio in, audio out; the recall keeps the value a reset cleared.
    std::array<std::optional<int64_t>, 4> points_{};
    std::array<std::optional<int64_t>, 4> resetPoints_{};
    std::array<uint8_t, 15> trackArms_{};
    int trackArmCount_ = 0;
    int64_t timer1Base_ = 0;
    int64_t genBase_ = 0;
    int64_t genPresetUs_ = 0;
    int64_t prerollFrames_ = 0;
    // Other presets (monitor, servo, head, colour frame, timer mode, edit field, offset),
    // kept as the controller sent them: data count and bytes per CMD-2.
    std::array<std::array<uint8_t, 16>, 256> presets_{};
    bool chase_ = false;
    bool antiClog_ = true;
    std::array<uint8_t, 15> loopData_{};
    int loopCount_ = 0;
    uint8_t macroLamps_ = 0;
    uint8_t recordLamps_ = 0;
    Rng churn_;
    int64_t nextChurnUs_ = 0;
    int64_t clipIn_ = -1;
    int64_t clipOut_ = -1;
    // Status bits that follow the last command late: their value before it, and until when.
    uint8_t lagByte1_ = 0;
    uint8_t lagByte4_ = 0;
    int64_t lagUntilUs_ = -1;
    // Transport bits shown beside the new ones for a frame after a command changed them.
    uint8_t flickerByte1_ = 0;
    int64_t flickerUntilUs_ = -1;
};

}  // namespace kt1::sim
