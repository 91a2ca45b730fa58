#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "engine/base/frame.h"
#include "sim/machine.h"
#include "sim/rng.h"
#include "sim/sim_controller.h"

namespace kt1::sim {

// Faults on demand, each a probability from 0 to 1.
struct FaultRates {
    double noise = 0;      // per reply: noise bytes on the line after it
    double corrupt = 0;    // per frame: its checksum damaged
    double dropReply = 0;  // per command: the machine does not answer
    double loseByte = 0;   // per frame: one of its bytes lost on the line
    // Per command of the simulated controller: its next poll goes out right behind it, before
    // the machine has answered.
    double overrun = 0;
};

struct LinkConfig {
    // From a command's last byte to the start of the machine's answer.
    int64_t replyDelayUs = 2000;
    FaultRates faults;
    uint64_t seed = 1;
    bool controller = true;
    ControllerConfig controllerConfig;
    // End after this many frames crossed (0: no limit).
    int64_t frameLimit = 0;
    // Keep each line's bytes apart as well, for takeTap().
    bool tap = false;
    // The simulated controller leaves this long between the bytes of its commands.
    int64_t byteGapUs = 0;
    // While one of these holds the controller sends nothing: the link is quiet.
    std::vector<TimeSpan> quiet;
};

// What crossed the link, for the summary.
struct LinkStats {
    int64_t bytes = 0;
    int64_t frames = 0;  // commands and replies whose last byte crossed
    int64_t controllerCommands = 0;
    int64_t hostCommands = 0;
    int64_t machinePortCommands = 0;
    int64_t replies = 0;
    int64_t naks = 0;
    int64_t noReply = 0;
    int64_t noiseBytes = 0;
    int64_t corruptFrames = 0;
    int64_t droppedReplies = 0;
    int64_t lostBytes = 0;
    // Bytes from hosts and the machine port that made no command: partial commands the
    // machine forgot, and frames refused while too many waited.
    int64_t hostBytesDropped = 0;
    int64_t partialCommands = 0;
    // The machine's rules: commands cut by a gap of more than 10 ms (Nak 80), commands that
    // came before the answer to the one ahead (Nak 20), and commands of a controller that
    // does not own the machine (no answer).
    int64_t timeouts = 0;
    int64_t overruns = 0;
    int64_t notOwner = 0;
};

// The simulated link with its machine, its controller and the interface's tap. Bytes cross
// each line one after another at the line's speed; the machine answers within its reply
// delay; host frames join the controller's on the line between commands. Everything happens
// in simulated microseconds, so the same seed and the same inputs give the same bytes.
class SimLink {
  public:
    SimLink(const MachineConfig& machine, const LinkConfig& config);
    ~SimLink();

    // Runs everything up to this time, or only the first maxEvents events on the way; true
    // when the link has reached the time (or finished). Earlier times are ignored.
    bool advanceTo(int64_t nowUs, int64_t maxEvents = INT64_MAX);
    int64_t now() const { return now_; }

    // Bytes a host sent back on one of its connections (source 0 and up); they become commands
    // on the link. The interface gathers a host's frame however its network cut it.
    void hostInput(int source, const uint8_t* bytes, size_t n);
    // Bytes an outside controller sent to the machine's own port. Its commands take their
    // turn on the link like the simulated controller's; a partial one that stays silent for
    // kInterByteTimeoutUs is answered with Nak 80, and one sent before the answer to the one
    // ahead crosses right behind it and gets Nak 20. The machine's answers to it come out of
    // takeMachinePort().
    void machinePortInput(const uint8_t* bytes, size_t n);
    // Appends the bytes that crossed on their way to the machine port since the last call.
    void takeMachinePort(std::vector<uint8_t>& out);

    // Appends the bytes that crossed since the last call, in the order they crossed, and
    // when given, the time each crossed.
    void takeCrossed(std::vector<uint8_t>& out, std::vector<int64_t>* times = nullptr);

    // With LinkConfig::tap: appends the bytes that crossed since the last call, those of the
    // controller's line (to the machine) and those of the machine's line, each in its order.
    // runs, when given, gets how they interleaved: (line, byte count) in the order they crossed.
    using TapRuns = std::vector<std::pair<int, size_t>>;
    void takeTap(std::vector<uint8_t>& controllerLine, std::vector<uint8_t>& machineLine,
                 TapRuns* runs = nullptr);

    bool finished() const { return finished_; }
    // Ends the run: the bytes of hosts and the machine port that have not crossed by now (a
    // partial frame, frames waiting their turn) are counted as dropped.
    void close();
    const LinkStats& stats() const { return stats_; }
    const Machine& machine() const { return machine_; }

    static constexpr int64_t kByteUs = 286;  // 11 bits at 38400 baud
    // The machine answers a partial command with Nak 80 after more than this silence.
    static constexpr int64_t kInterByteTimeoutUs = 10'000;
    // A command whose answer has not started by then has none.
    static constexpr int64_t kReplyTimeoutUs = 15000;
    static constexpr int64_t kHostPartialTimeoutUs = 100'000;
    static constexpr size_t kMaxPending = 256;

  private:
    // The machine's Nak for `reason`, in its framing.
    Frame nak(uint8_t reason) const;
    enum class Line { Down, Up };  // controller to machine, machine to controller
    enum class Kind { Byte, Reply, ControllerTick, Timeout, Silence, RxTimeout, Stray };
    // A fragment is a partial command a host or the machine port left: it crosses, and the
    // machine answers it with Nak 80. A stray is an answer outside the turn of the command on
    // the line: to bytes that came after their turn ended, or a second Nak.
    enum class Role { Command, Reply, Noise, Fragment, Stray };
    struct Event {
        int64_t t;
        uint64_t seq;
        Kind kind;
        Line line = Line::Down;
        uint8_t byte = 0;
        bool lost = false;
        bool last = false;
        Role role = Role::Command;
        uint64_t id = 0;  // command number; the source for Silence
        bool operator>(const Event& o) const { return t != o.t ? t > o.t : seq > o.seq; }
    };
    static constexpr int kControllerSource = -1;
    static constexpr int kMachinePortSource = -2;
    struct Pending {
        int source;
        bool fragment;
        std::vector<uint8_t> bytes;
        // A command sent before this one was answered: it crosses right behind it.
        std::vector<uint8_t> behind;
    };
    struct StrayReply {
        Frame frame;
        uint64_t turn;
    };
    struct HostFramer {
        std::vector<uint8_t> partial;
        int64_t lastUs = 0;
    };

    void push(Event e);
    void handle(const Event& e);
    void onByte(const Event& e);
    void onMachineByte(uint8_t b, int64_t t);
    void sendOnLine(Line line, const std::vector<uint8_t>& bytes, Role role, uint64_t id);
    void startNext();
    void commandDone(uint64_t id, const Frame* reply);
    void scheduleTick();
    void sourceInput(int source, const uint8_t* bytes, size_t n);
    HostFramer& framer(int source);
    int64_t silenceUs(int source) const;
    void dropPartial(int source, HostFramer& h);
    void queue(Pending p);
    void onCommand(int64_t t);
    void rxTimedOut(int64_t t);
    void armRxCheck(int64_t lastUs);
    void answer(const Frame& reply, int64_t t, bool sameTurn);
    int64_t replyDelay();
    int64_t shortestReplyDelay() const;
    bool sendBehind(const std::vector<uint8_t>& frame);

    Machine machine_;
    LinkConfig config_;
    std::unique_ptr<SimController> controller_;
    Rng faults_;
    int64_t now_ = 0;
    uint64_t seq_ = 0;
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
    int64_t lineFree_[2] = {0, 0};
    std::vector<uint8_t> crossed_;
    std::vector<int64_t> crossedTimes_;
    LinkStats stats_;
    bool finished_ = false;

    // The one command on the line: others wait until it is answered or timed out.
    std::deque<Pending> pending_;
    bool busy_ = false;
    uint64_t currentId_ = 0;
    int currentSource_ = kControllerSource;
    bool currentFragment_ = false;
    uint64_t machinePortId_ = 0;  // the last command from the machine port
    Frame currentCommand_;
    std::optional<Frame> currentReply_;  // as the machine sent it
    bool replyDamaged_ = false;
    bool replyOwed_ = false;      // decided, not yet on the line
    bool replyCrossing_ = false;  // on the line
    std::map<uint64_t, StrayReply> strays_;
    uint64_t nextStray_ = 0;
    int controllerQueued_ = 0;
    bool tickScheduled_ = false;
    int64_t lastTickUs_ = -1;

    // The machine's receiver: the partial command, the turn its first byte came in, and
    // whether a time-out check is due.
    std::vector<uint8_t> rx_;
    int64_t rxLastUs_ = 0;
    uint64_t rxTurn_ = 0;
    bool rxCheckDue_ = false;
    // The machine's own choices (reply times, damaged replies), apart from the faults' so
    // that the ideal machine's runs stay as they were.
    Rng machineRng_;
    FaultyReplies faultyReplies_;
    // The controller that owns the machine (for machines that keep their first), and those
    // that have had their first answer.
    std::optional<int> owner_;
    std::vector<int> answered_;
    std::vector<HostFramer> hosts_;
    HostFramer machinePort_;
    std::vector<uint8_t> machinePortOut_;
    std::vector<uint8_t> tapLines_[2];
    TapRuns tapRuns_;
};

}  // namespace kt1::sim
