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

namespace kt1 {

// What a machine did with one command.
struct Answer {
    enum class Kind { Ack, Nak, Reply, Garbled, None };
    Kind kind = Kind::None;
    Frame frame;       // the reply (Ack, Nak or data); empty for Garbled and None
    std::string name;  // as the analyser names the reply
    // From the command's last byte on the line to the answer's first byte, in milliseconds
    // (the bytes' own time on the line taken off); negative when there was no answer.
    double replyMs = -1;

    uint8_t nakReason() const { return frame.data(0); }
    // "Ack", "Nak 01", "74 04", "bad frame", "no answer".
    std::string kindText() const;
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
// received goes through the session, which names the replies.
class Exchanger final : private FrameListener {
  public:
    // `fd`: an open link; `direct`: the machine's own port (it does not echo the commands,
    // so they are handed to the session here); an analyser interface copies them back.
    Exchanger(int fd, bool direct, bool parityMarked, int timeoutMs);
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
    // What the machine sent in the last exchange, the interface's copy of the command left
    // out: for answers that are no 9-pin frame (a VDCP server's).
    std::vector<uint8_t> lastBytes() const;
    // The link failed: one line; empty while it works.
    const std::string& linkError() const { return linkError_; }
    // The machine's own port: bytes reach it as they are written, gaps included.
    bool direct() const { return direct_; }
    int timeoutMs() const { return timeoutMs_; }

  private:
    bool wantsTexts() const override { return true; }
    void frameHandled(const HandledFrame& handled) override;

    void writeAll(const uint8_t* bytes, size_t n);
    // Reads what arrives within waitMs into the session; true when bytes came.
    bool readInto(int waitMs);

    int fd_;
    Dialect dialect_ = Dialect::Sony;
    size_t echoed_ = 0;  // bytes of got_ that were the interface's copy of the command
    bool direct_;
    bool parityMarked_;
    int timeoutMs_;
    CtlHost host_;
    Session session_;
    std::string linkError_;
    int64_t nakUntilUs_ = 0;
    // Finds the first reply in what came during this exchange (an interface's copy of the
    // command passes); the analyser may still be finding its way after a damaged reply.
    void findReply();

    // The reply of the current exchange, and the analyser's name of the last reply it heard.
    bool replySeen_ = false;
    Frame reply_;
    Frame heard_;
    std::string heardName_;
    std::vector<uint8_t> got_;   // this exchange's bytes, parity marks taken out
    std::vector<uint8_t> echo_;  // the command, until the interface's copy of it has passed
    size_t scanned_ = 0;
    size_t skipped_ = 0;
    int markState_ = 0;  // parity marks: 1 after FF, 2 after FF 00
    int64_t lastReadUs_ = 0;
    double lastGapMs_ = 0;
};

}  // namespace kt1
