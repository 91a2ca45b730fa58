#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/frame.h"
#include "engine/base/frame_listener.h"
#include "engine/base/host.h"
#include "engine/protocol/dialect.h"
#include "engine/protocol/wall_clock.h"
#include "engine/session/session.h"
#include "links/link_source.h"

namespace kt1 {

// How a link to a machine times the bytes that cross it.
struct LinkPath {
    // The machine's own port: it does not echo the commands. Otherwise an analyser interface,
    // which copies the whole link back, the commands of this program included.
    bool direct = true;
    bool parityMarked = false;
    // Bytes reach us paced by the line, one a character time after the other (a serial port,
    // or the interface's copy of one). A pseudo-terminal hands a write over whole, at once.
    bool paced = true;
    // How long after its bytes a read may return.
    StampPrecision precision = StampPrecision::serial();
};

// What a machine did with one command.
struct Answer {
    enum class Kind { Ack, Nak, Reply, Garbled, None };
    Kind kind = Kind::None;
    Frame frame;       // the reply (Ack, Nak or data); empty for Garbled and None
    std::string name;  // as the analyser names the reply
    // From the command's last byte on the line to the answer's first, in milliseconds: the
    // latest the first byte can have come by its read's time; negative when there was no
    // answer. On a path that is not paced, the time the answer was read.
    double replyMs = -1;
    // How much earlier the answer may have come than replyMs says; -1 when the path gives no
    // bound (through an interface over TCP).
    double uncertaintyMs = -1;
    bool paced = true;  // the path paces bytes, so times are the line's
    // The longest pause between two bytes of the reply beyond their own time on the line.
    double byteGapMs = 0;

    uint8_t nakReason() const { return frame.data(0); }
    // "Ack", "Nak 01", "74 04", "bad frame", "no answer".
    std::string kindText() const;
    // The reply time with how it was measured: "2.4 ms", "2.0 ms as read (the line is not
    // paced)", "4.7 ms (no bound over this path)", each with ", byte gap 6.0 ms" after a pause
    // inside the reply. Empty when there was no answer.
    std::string timeText() const;
    // Whether the answer came after `deadlineMs`: 1 surely, 0 surely not, -1 the path cannot
    // tell (the bound straddles the deadline, or there is none).
    int lateAfter(double deadlineMs) const;
};

// The platform of a headless controller's session: the local clock, and nothing sent on its
// behalf (every frame goes out through the Exchanger, which keeps the controller's rules).
class CtlHost : public Host {
  public:
    int64_t wallClockMs() const override { return clock_.msSinceMidnight(); }

  private:
    LocalClock clock_;
};

// One command at a time on a link to a machine: nothing goes out before the answer to the
// previous command or its time-out, and a Nak is followed by a pause. Every byte sent and
// received goes through the session, which names the replies. Through an interface, the
// answer is the first reply after this program's own command in the copied stream: what
// answers another controller on the link is not it.
class Exchanger final : private FrameListener {
  public:
    Exchanger(LinkSource& link, const LinkPath& path, int timeoutMs);
    ~Exchanger() override;
    Exchanger(const Exchanger&) = delete;
    Exchanger& operator=(const Exchanger&) = delete;

    static constexpr int kNakPauseMs = 20;
    // A byte at 38400 baud, 11 bits.
    static constexpr double kByteMs = 11.0 / 38.4;

    Answer exchange(const Frame& command);
    // Sends bytes as given (a wrong checksum included), waiting gapMs after byte gapAfter
    // (-1: no gap), and takes the answer.
    Answer exchangeBytes(const std::vector<uint8_t>& bytes, int gapAfter = -1, int gapMs = 0);

    // Reads for ms, answering nothing: what a cut command still makes the machine say.
    void settle(int ms);
    // The gap the last exchangeBytes left, as measured.
    double lastGapMs() const { return lastGapMs_; }

    const Session& session() const { return session_; }
    // The link's dialect: which frames are the machine's answers, and their names.
    void setDialect(Dialect dialect);
    Dialect dialect() const { return dialect_; }
    // What the machine sent in the last exchange after this program's command: for answers
    // that are no 9-pin frame (a VDCP server's).
    std::vector<uint8_t> lastBytes() const;
    // The link failed: one line; empty while it works.
    const std::string& linkError() const { return linkError_; }
    // The machine's own port: bytes reach it as they are written, gaps included.
    bool direct() const { return path_.direct; }
    const LinkPath& path() const { return path_; }
    int timeoutMs() const { return timeoutMs_; }

    // True after a command of this program set the tape moving (Ack'd, or unanswered, so it
    // may have acted) and no Stop was acknowledged since.
    bool moving() const { return moving_; }
    // The machine's frame rate as its answers told it (device type, and the drop-frame flag of
    // a position reply): 24, 25 or 30; 0 while unknown.
    int fps() const { return fps_; }
    bool dropFrame() const { return dropFrame_; }
    bool dropFrameKnown() const { return dropFrameKnown_; }

  private:
    bool wantsTexts() const override { return true; }
    void frameHandled(const HandledFrame& handled) override;
    // The session's exchange layer pairs and times every command with its answer; the one of
    // this program's command gives the answer its time.
    void exchange(const Exchange& exchange) override;

    void writeAll(const uint8_t* bytes, size_t n);
    // Reads what arrives within waitMs into the session; true when bytes came.
    bool readInto(int waitMs);
    // Finds this exchange's answer in what came during it.
    void findReply();
    // Sets the reply time, its bound and the byte gap of the answer found: the session's
    // exchange of the command where it made one on a paced path, else from the bytes' own
    // times (a command sent broken on purpose makes no exchange; a pseudo-terminal does not
    // pace its bytes as the session's times take them to be).
    void timeAnswer(Answer& answer) const;

    LinkSource& link_;
    LinkPath path_;
    Dialect dialect_ = Dialect::Sony;
    int timeoutMs_;
    CtlHost host_;
    Session session_;
    std::string linkError_;
    int64_t nakUntilUs_ = 0;
    bool moving_ = false;
    int fps_ = 0;
    bool dropFrame_ = false;
    bool dropFrameKnown_ = false;

    // The reply of the current exchange, and the analyser's name of the last reply it heard.
    bool replySeen_ = false;
    Frame reply_;
    size_t replyAt_ = 0;  // where the reply starts in got_
    Frame heard_;
    std::string heardName_;
    // This exchange's bytes (parity marks taken out), each with the latest time it can have
    // come (steady microseconds) and the read it came in.
    std::vector<uint8_t> got_;
    std::vector<int64_t> gotUs_;
    std::vector<int> gotRead_;
    int reads_ = 0;
    std::vector<uint8_t> echo_;  // through an interface: the command, until its copy is found
    size_t commandEnd_ = 0;      // through an interface: where its copy ends in got_
    size_t scanned_ = 0;
    size_t skipped_ = 0;
    int markState_ = 0;  // parity marks: 1 after FF, 2 after FF 00
    // Direct: when the last write began and ended, and how many bytes it carried.
    int64_t writeStartUs_ = 0;
    int64_t writeEndUs_ = 0;
    size_t lastWriteBytes_ = 0;
    double lastGapMs_ = 0;
    // The session's frames so far, and the exchange of this program's command, once heard.
    uint64_t framesHeard_ = 0;
    uint64_t framesBeforeSend_ = 0;
    std::vector<uint8_t> sent_;
    bool ownExchange_ = false;
    Exchange own_;
};

}  // namespace kt1
