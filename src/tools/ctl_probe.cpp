#include "tools/ctl_probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include "engine/app/analyser.h"
#include "engine/base/hex.h"
#include "engine/protocol/status.h"
#include "tools/ctl_commands.h"

#ifndef KT1_VERSION
#define KT1_VERSION "unknown"
#endif

namespace kt1 {

namespace {

using Verdict = ProbeCheck::Verdict;

// What a command's status should show once it is done: these bits of one byte, as given.
struct StatusShows {
    int byte = -1;  // -1: nothing to read back
    uint8_t mask = 0;
    uint8_t value = 0;
};

// A command of the profile and what it should get.
struct ProfileCommand {
    enum class Group { Sense, Motion, Record };
    const char* name;  // unique: the check's name is it and the command's bytes
    Group group;
    uint8_t cmd1;
    uint8_t cmd2;
    int data;       // DATA-1, -1 none
    int replyCmd1;  // -1: Ack
    int replyCmd2;
    StatusShows shows;
};

using G = ProfileCommand::Group;

// Byte 2: reverse (04), vari-play (08), jog (10), shuttle (20).
constexpr uint8_t kSpeedBits = 0x3C;

constexpr ProfileCommand kProfile[] = {
    {"device type", G::Sense, 0x00, 0x11, -1, 0x12, 0x11, {}},
    {"status 0-14", G::Sense, 0x61, 0x20, 0x0F, 0x7F, 0x20, {}},
    {"LTC", G::Sense, 0x61, 0x0C, 0x01, 0x74, 0x04, {}},
    {"generator time", G::Sense, 0x61, 0x0A, 0x01, 0x74, 0x08, {}},
    {"in point", G::Sense, 0x60, 0x10, -1, 0x74, 0x10, {}},
    {"out point", G::Sense, 0x60, 0x11, -1, 0x74, 0x11, {}},
    {"preroll time", G::Sense, 0x60, 0x31, -1, 0x74, 0x31, {}},
    {"timer mode", G::Sense, 0x60, 0x36, -1, 0x71, 0x36, {}},
    {"standby off", G::Motion, 0x20, 0x04, -1, -1, 0, {}},
    // Set before the tape moves, so that the position they read back against is where the
    // tape was stopped.
    {"set in", G::Motion, 0x40, 0x10, -1, -1, 0, {}},
    {"set out", G::Motion, 0x40, 0x11, -1, -1, 0, {}},
    {"play", G::Motion, 0x20, 0x01, -1, -1, 0, {1, 0x01, 0x01}},
    {"stop", G::Motion, 0x20, 0x00, -1, -1, 0, {1, 0x20, 0x20}},
    {"fast forward", G::Motion, 0x20, 0x10, -1, -1, 0, {1, 0x04, 0x04}},
    {"rewind", G::Motion, 0x20, 0x20, -1, -1, 0, {1, 0x08, 0x08}},
    {"jog forward", G::Motion, 0x21, 0x11, 0x40, -1, 0, {2, kSpeedBits, 0x10}},
    {"vari-play forward", G::Motion, 0x21, 0x12, 0x40, -1, 0, {2, kSpeedBits, 0x08}},
    {"shuttle forward", G::Motion, 0x21, 0x13, 0x40, -1, 0, {2, kSpeedBits, 0x20}},
    {"shuttle reverse", G::Motion, 0x21, 0x23, 0x40, -1, 0, {2, kSpeedBits, 0x24}},
    {"stop after the speeds", G::Motion, 0x20, 0x00, -1, -1, 0, {1, 0x20, 0x20}},
    {"standby on", G::Motion, 0x20, 0x05, -1, -1, 0, {1, 0x80, 0x80}},
    {"standby off after standby on", G::Motion, 0x20, 0x04, -1, -1, 0, {}},
    {"record", G::Record, 0x20, 0x02, -1, -1, 0, {1, 0x02, 0x02}},
    {"edit on", G::Record, 0x20, 0x65, -1, -1, 0, {}},
    {"edit off", G::Record, 0x20, 0x64, -1, -1, 0, {}},
    {"stop after record", G::Record, 0x20, 0x00, -1, -1, 0, {1, 0x20, 0x20}},
};

constexpr double kFrameMs = 40.0;  // status changes are counted in 25 fps frames
constexpr int kStatusWaitMs = 2000;
constexpr int kCueWaitMs = 15000;
// Far past the time any controller waits for an answer.
constexpr double kGiveUpMs = 50.0;
// A pause inside a reply longer than this (beyond the stamps' uncertainty): a controller
// that drops a partial frame after a few byte times loses the reply.
constexpr double kPauseMs = 5.0;
// Nak bits that mean something: undefined command, checksum, parity, overrun, framing,
// time-out. Bits 02 and 08, and a Nak with no bit at all, say nothing.
constexpr uint8_t kNakBits = 0xF5;
constexpr const char* kNoAnswerAtAll =
    "no answer at all: check the cable, the port, the machine's remote/local switch";

std::string hexBytes(const uint8_t* b, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) {
        if (k) out += ' ';
        appendHex2(out, b[k]);
    }
    return out;
}

std::string hexf(const char* f, int a, int b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, f, a, b);
    return text;
}

std::string format(const char* f, double a, double b = 0, double c = 0, double d = 0) {
    char text[200];
    std::snprintf(text, sizeof text, f, a, b, c, d);
    return text;
}

std::string frameText(const Frame& f) {
    return hexBytes(f.begin(), static_cast<size_t>(f.length) - 1);
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// A BCD field of a timecode byte, its flag bits masked off.
int bcdValue(uint8_t b, uint8_t mask) {
    return ((b & mask) >> 4) * 10 + (b & 15);
}

// Frames counted from midnight of a position's labels: 25 a second, or 30 (drop frame: 30
// less the two labels each minute but every tenth skips). `invalid` is set for a label that
// drop frame never shows.
struct Timebase {
    int labels = 25;  // frame labels a second
    bool dropFrame = false;
    double fps = 25;  // frames a second of real time

    int64_t count(const Frame& p, bool& invalid) const {
        const int f = bcdValue(p.data(0), 0x30), s = bcdValue(p.data(1), 0x70),
                  m = bcdValue(p.data(2), 0x70), h = bcdValue(p.data(3), 0x30);
        const int64_t minutes = int64_t{h} * 60 + m;
        int64_t n = (minutes * 60 + s) * labels + f;
        if (dropFrame) {
            n -= 2 * (minutes - minutes / 10);
            if (s == 0 && f < 2 && m % 10 != 0) invalid = true;
        }
        return n;
    }
};

}  // namespace

namespace {

class Probe {
  public:
    Probe(Exchanger& link, const ProbeOptions& o, const volatile std::sig_atomic_t& interrupted)
        : link_(link), o_(o), interrupted_(interrupted) {}

    ProbeReport run();

  private:
    // Why nothing more is sent: the link lost, a machine that never answered, an interrupt;
    // empty while the probe goes on.
    const std::string& halted() {
        if (halt_.empty() && !link_.linkError().empty()) {
            halt_ = "not run: " + link_.linkError();
            report_.summary = "the link was lost during the probe: " + link_.linkError();
        }
        if (halt_.empty() && interrupted_) {
            halt_ = "not run: interrupted";
            report_.summary = "the probe was interrupted: the checks after it were not run";
        }
        return halt_;
    }
    // One well-formed command; a reply that makes no frame (a bad checksum) is asked again,
    // as a controller does, and counted.
    Answer ask(const Frame& f) {
        Answer a;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt) link_.settle(40);
            a = send(std::vector<uint8_t>(f.begin(), f.end()));
            if (a.kind != Answer::Kind::Garbled) break;
            ++garbled_;
        }
        if (a.kind != Answer::Kind::None && a.kind != Answer::Kind::Garbled) ++framed_;
        time(a);
        return a;
    }
    // Bytes as given (a broken command too), gapMs after byte gapAfter. Nothing goes out
    // once the probe has halted.
    Answer send(const std::vector<uint8_t>& bytes, int gapAfter = -1, int gapMs = 0) {
        if (!halted().empty()) return Answer{};
        Answer a = link_.exchangeBytes(bytes, gapAfter, gapMs);
        ++sent_;
        if (a.kind != Answer::Kind::None) ++answered_;
        if (a.kind == Answer::Kind::Nak) {
            naks_.push_back(hexf("Nak %02X to ", a.nakReason()) +
                            hexBytes(bytes.data(), std::min<size_t>(2, bytes.size())));
            if (a.nakReason() == 0 || (a.nakReason() & ~kNakBits))
                invalidNaks_.push_back(naks_.back());
        }
        if (a.kind == Answer::Kind::Reply || a.kind == Answer::Kind::Ack ||
            a.kind == Answer::Kind::Nak) {
            ++replies_;
            // The longest pause between two bytes of the reply beyond their time on the line.
            const double gap = a.byteGapMs;
            if (gap > longestPauseMs_) {
                longestPauseMs_ = gap;
                pausedReply_ = a.kindText();
            }
            const double bound = a.uncertaintyMs >= 0 ? a.uncertaintyMs : o_.stampUncertaintyMs;
            paused_ += gap > kPauseMs + bound;
            unpaced_ += !a.paced;
        }
        return a;
    }
    void time(const Answer& a) {
        if (a.replyMs < 0) return;
        std::string kind = a.kindText();
        if (a.kind == Answer::Kind::Reply && !a.name.empty()) kind += " " + a.name;
        timings_[kind].push_back(a.replyMs);
    }
    void check(const char* group, std::string name, Verdict verdict, std::string detail) {
        const auto now = std::chrono::steady_clock::now();
        report_.checks.push_back({group, std::move(name), verdict, std::move(detail),
                                  std::chrono::duration<double>(now - lastCheck_).count()});
        lastCheck_ = now;
    }
    void check(const char* group, std::string name, bool passed, std::string detail) {
        check(group, std::move(name), passed ? Verdict::Pass : Verdict::Fail, std::move(detail));
    }
    // A check whose command got no answer cannot be judged: an error with the reason.
    bool unanswered(const char* group, const std::string& name, const Answer& a,
                    const std::string& what = {}) {
        if (a.kind != Answer::Kind::None) return false;
        const std::string& why = halted();
        check(group, name, Verdict::Error,
              (what.empty() ? std::string() : what + ": ") + (why.empty() ? "no answer" : why));
        return true;
    }
    // Why a check has no data: the probe halted, or else this.
    std::string whyNot(const char* otherwise) {
        return halted().empty() ? std::string(otherwise) : halted();
    }
    bool statusNow(uint8_t (&status)[16]);
    // Polls the status until (byte & mask) == value; the time it took, or -1.
    double waitStatus(StatusShows shows, int limitMs);
    // What the last status said, in words, for a detail.
    std::string statusSaid() const {
        if (!haveStatus_) return "no status";
        const std::string words = statusWords(lastStatus_, 16);
        return "status: " + (words.empty() ? std::string("no bit set") : words) +
               ((lastStatus_[0] & 0x01) ? " (the machine is under local control)" : "");
    }
    Answer position() { return ask(Frame::make(0x61, 0x0C, {0x01})); }
    void line();
    void identity();
    void profile();
    void readBack(const ProfileCommand& p, const std::string& name);
    void timing();
    void statusStart();
    void sources();
    void userBits();
    void unknownCommand();
    void badChecksum();
    void byteGaps();
    void cue();
    void cueTo(const char* name, const Frame& here, int seconds, bool bits);
    void continuity();
    void nakReasons();
    void verdicts();

    Exchanger& link_;
    const ProbeOptions& o_;
    const volatile std::sig_atomic_t& interrupted_;
    ProbeReport report_;
    std::string halt_;
    std::map<std::string, std::vector<double>> timings_;
    std::chrono::steady_clock::time_point lastCheck_ = std::chrono::steady_clock::now();
    int sent_ = 0;
    int answered_ = 0;  // answers of any kind, frames or not
    int framed_ = 0;    // answers that made a frame
    int garbled_ = 0;   // to well-formed commands
    int replies_ = 0;   // answers that made a frame, to any command
    int paused_ = 0;
    int unpaced_ = 0;  // answers on a path that hands bytes over whole, timed as read
    double longestPauseMs_ = 0;
    std::string pausedReply_;
    bool echoes_ = false;
    std::vector<std::string> naks_;
    std::vector<std::string> invalidNaks_;
    Timebase timebase_;
    bool timebaseKnown_ = false;
    uint8_t lastStatus_[16] = {};
    bool haveStatus_ = false;
};

bool Probe::statusNow(uint8_t (&status)[16]) {
    const Answer a = ask(Frame::make(0x61, 0x20, {0x0F}));
    if (a.kind != Answer::Kind::Reply || a.frame.cmd1() != 0x7F || a.frame.cmd2() != 0x20)
        return false;
    for (int i = 0; i < 15; ++i) status[i] = a.frame.data(i);
    std::copy(status, status + 15, lastStatus_);
    haveStatus_ = true;
    return true;
}

double Probe::waitStatus(StatusShows shows, int limitMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        uint8_t s[16] = {};
        const double ms = msSince(start);
        if (statusNow(s) && (s[shows.byte] & shows.mask) == shows.value) return ms;
        if (ms > limitMs || !halted().empty()) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The line before the machine: do the probe's own bytes come back (a two-wire adapter,
// loop-back wiring), does anything come back at all, and do the bytes make frames?
void Probe::line() {
    const char* name = "the probe's own bytes do not come back";
    if (!link_.direct()) {
        // An analyser interface copies every command back by design.
        check("line", name, Verdict::Skip, "not testable through an analyser interface");
        return;
    }
    const auto& counts = link_.session().analyser().counts();
    const uint64_t before = counts.kindFrames(0x0011);
    const int sentBefore = sent_;
    const Answer a = ask(Frame::make(0x00, 0x11));
    // The command is handed to the session once as sent (once a try); more came back on the
    // line.
    echoes_ = counts.kindFrames(0x0011) - before > static_cast<uint64_t>(sent_ - sentBefore);
    if (echoes_) {
        report_.summary =
            "the line echoes: the probe's own commands come back (a two-wire adapter or "
            "loop-back wiring); the checks of broken commands cannot be judged";
        check("line", name, false,
              "00 11 came back before its answer (" + a.kindText() +
                  "): the line echoes, the machine is not to blame");
        return;
    }
    if (unanswered("line", name, a)) return;
    if (a.kind == Answer::Kind::Garbled) {
        check("line", name, Verdict::Error, "not judged: the answer to 00 11 made no frame");
        return;
    }
    check("line", name, true, "no echo (00 11 answered " + a.kindText() + ")");
}

void Probe::identity() {
    const Answer type = ask(Frame::make(0x00, 0x11));
    const bool typed = type.kind == Answer::Kind::Reply && type.frame.cmd1() == 0x12;
    if (typed) {
        report_.type = type.name;
        report_.typeBytes = hexBytes(type.frame.bytes.data() + 2, 2);
        // The standard nibble: 1 a 625-line machine at 25 frames, 0 a 525-line one at 30
        // labels a second (29.97 in real time with drop frame).
        timebaseKnown_ = true;
        if ((type.frame.data(0) & 0x0F) == 0) timebase_ = {30, false, 30};
    }
    if (!unanswered("identity", "device type named (00 11)", type))
        check("identity", "device type named (00 11)", typed,
              typed ? report_.type + " (" + report_.typeBytes + ")"
                    : type.kindText() + ", expected 12 11");
    uint8_t s[16] = {};
    const bool first = statusNow(s);
    const Answer last = ask(Frame::make(0x61, 0x20, {0xF1}));
    const bool ok = first && last.kind == Answer::Kind::Reply && last.frame.cmd1() == 0x71;
    if (ok) {
        s[15] = last.frame.data(0);
        lastStatus_[15] = s[15];
        report_.status = hexBytes(s, 16);
        report_.statusWords = statusWords(s, 16);
        report_.tally = link_.session().analyser().status().TallyText();
    }
    const char* name = "status of all bytes (61 20 0F, 61 20 F1)";
    if (!first && !haveStatus_ && answered_ == 0) {
        unanswered("identity", name, Answer{});
        return;
    }
    check("identity", name, ok, ok ? report_.status : "61 20 F1: " + last.kindText());
}

void Probe::profile() {
    for (const ProfileCommand& p : kProfile) {
        if ((p.group == G::Motion && !o_.allowMotion) || (p.group == G::Record && !o_.allowRecord))
            continue;
        const Frame f = p.data >= 0 ? Frame::make(p.cmd1, p.cmd2, {static_cast<uint8_t>(p.data)})
                                    : Frame::make(p.cmd1, p.cmd2);
        const std::string name = std::string(p.name) + " (" + frameText(f) + ")";
        // Where the tape is before a point is set, to read the point back against.
        const bool setsPoint = p.cmd1 == 0x40 && (p.cmd2 == 0x10 || p.cmd2 == 0x11);
        const Answer here = setsPoint ? position() : Answer{};
        const bool before = haveStatus_ && p.shows.byte >= 0 &&
                            (lastStatus_[p.shows.byte] & p.shows.mask) == p.shows.value;
        const Answer a = ask(f);
        if (unanswered("command", name, a)) continue;
        bool ok = p.replyCmd1 < 0
                      ? a.kind == Answer::Kind::Ack
                      : a.kind == Answer::Kind::Reply && a.frame.cmd1() == p.replyCmd1 &&
                            a.frame.cmd2() == p.replyCmd2;
        std::string detail = a.kindText();
        if (a.kind == Answer::Kind::Nak) detail += a.name.empty() ? "" : " (" + a.name + ")";
        if (!ok) {
            detail += p.replyCmd1 < 0 ? ", expected Ack"
                                      : hexf(", expected %02X %02X", p.replyCmd1, p.replyCmd2);
        } else if (p.shows.byte >= 0) {
            const double ms = waitStatus(p.shows, kStatusWaitMs);
            ok = ms >= 0;
            const double frames = std::max(1.0, std::ceil(ms / kFrameMs));
            if (ok) {
                detail += format(frames == 1 ? "; status shows it within %.0f frame"
                                             : "; status shows it within %.0f frames",
                                 frames);
                if (before) detail += " (as it did before the command)";
            } else {
                detail +=
                    format("; status does not show it within %.0f s", kStatusWaitMs / 1000.0) +
                    hexf(" (byte %d: %02X", p.shows.byte, lastStatus_[p.shows.byte]) +
                    hexf(", expected %02X in %02X); ", p.shows.value, p.shows.mask) + statusSaid();
            }
        }
        check("command", name, ok, detail);
        if (setsPoint && ok) {
            // The point set reads back as the position it was set at (a frame either way
            // while the tape creeps).
            const Answer back = ask(Frame::make(0x60, p.cmd2));
            const std::string what =
                std::string(p.name) + " read back (60 " + hexf("%02X", p.cmd2) + ")";
            if (unanswered("command", what, back)) continue;
            const bool framed = back.kind == Answer::Kind::Reply && back.frame.cmd1() == 0x74 &&
                                back.frame.cmd2() == p.cmd2 && here.kind == Answer::Kind::Reply;
            bool invalid = false;
            const int64_t off =
                framed ? timebase_.count(back.frame, invalid) - timebase_.count(here.frame, invalid)
                       : 0;
            const bool none = framed && back.frame.data(0) == 0 && back.frame.data(1) == 0 &&
                              back.frame.data(2) == 0 && back.frame.data(3) == 0;
            const std::string tc = hexBytes(back.frame.bytes.data() + 2, 4);
            check("command", what, framed && std::abs(off) <= 1,
                  !framed            ? back.kindText() + hexf(", expected 74 %02X", p.cmd2)
                  : none && off != 0 ? "no point set (" + tc + "), expected the position " +
                                           hexBytes(here.frame.bytes.data() + 2, 4)
                                     : tc + format(", %+.0f frames from the position it was set at",
                                                   static_cast<double>(off)));
        }
    }
}

void Probe::timing() {
    for (int i = 0; i < o_.polls && halted().empty(); ++i) {
        for (const ProfileCommand& p : kProfile) {
            if (p.group != G::Sense) continue;
            ask(p.data >= 0 ? Frame::make(p.cmd1, p.cmd2, {static_cast<uint8_t>(p.data)})
                            : Frame::make(p.cmd1, p.cmd2));
        }
    }
}

void Probe::statusStart() {
    const char* name = "status request start and count honoured";
    uint8_t s[16] = {};
    if (!statusNow(s)) {
        if (halted().empty()) {
            check("protocol", name, false, "no status reply");
        } else {
            unanswered("protocol", name, Answer{});
        }
        return;
    }
    // A start whose two bytes differ from bytes 0 and 1, so that a start taken as 0 shows.
    int start = -1;
    for (int x = 1; x < 14 && start < 0; ++x) {
        if (s[x] != s[0] || s[x + 1] != s[1]) start = x;
    }
    if (start < 0) {
        check("protocol", name, Verdict::Skip, "not testable: the status bytes are all alike");
        return;
    }
    const Answer a = ask(Frame::make(0x61, 0x20, {static_cast<uint8_t>(start << 4 | 2)}));
    if (unanswered("protocol", name, a)) return;
    const bool ok = a.kind == Answer::Kind::Reply && a.frame.cmd1() == 0x72 &&
                    a.frame.cmd2() == 0x20 && a.frame.data(0) == s[start] &&
                    a.frame.data(1) == s[start + 1];
    std::string detail = hexf("61 20 %X2: ", start) + a.kindText();
    if (a.frame.length)
        detail += " [" + hexBytes(a.frame.begin(), static_cast<size_t>(a.frame.length)) + "]";
    detail += hexf(", expected 72 20 with bytes %d and %d", start, start + 1) + " (" +
              hexBytes(s + start, 2) + ")";
    check("protocol", name, ok, detail);
}

void Probe::sources() {
    struct Rule {
        uint8_t flag;
        int cmd2;  // -1: the corrected source (LTC, VITC or corrected LTC)
    };
    constexpr Rule kRules[] = {{0x01, 0x04}, {0x02, 0x06}, {0x04, 0x00}, {0x08, 0x01}, {0x03, -1}};
    bool ok = true;
    int none = 0;
    std::string detail;
    for (const Rule& r : kRules) {
        const Answer a = ask(Frame::make(0x61, 0x0C, {r.flag}));
        none += a.kind == Answer::Kind::None;
        const uint8_t c2 = a.frame.cmd2();
        const bool right = a.kind == Answer::Kind::Reply && a.frame.cmd1() == 0x74 &&
                           (r.cmd2 >= 0 ? c2 == r.cmd2 : (c2 == 0x04 || c2 == 0x06 || c2 == 0x14));
        ok = ok && right;
        if (!detail.empty()) detail += "; ";
        detail += hexf("%02X: ", r.flag) + a.kindText() + (right ? "" : " (wrong)");
    }
    if (none == static_cast<int>(std::size(kRules)) &&
        unanswered("protocol", "61 0C source rules", Answer{}))
        return;
    check("protocol", "61 0C source rules", ok, detail);
}

// User bits: 61 0C 10 answers 74 05 with them, 61 0C 11 answers 78 04 with the LTC time and
// the same user bits.
void Probe::userBits() {
    const char* name = "user bits (61 0C 10, 61 0C 11)";
    const Answer bits = ask(Frame::make(0x61, 0x0C, {0x10}));
    const Answer both = ask(Frame::make(0x61, 0x0C, {0x11}));
    if (bits.kind == Answer::Kind::None && unanswered("protocol", name, both)) return;
    const bool bitsOk =
        bits.kind == Answer::Kind::Reply && bits.frame.cmd1() == 0x74 && bits.frame.cmd2() == 0x05;
    const bool bothOk =
        both.kind == Answer::Kind::Reply && both.frame.cmd1() == 0x78 && both.frame.cmd2() == 0x04;
    bool same = bitsOk && bothOk;
    for (int i = 0; same && i < 4; ++i) same = bits.frame.data(i) == both.frame.data(4 + i);
    std::string detail = "10: " + bits.kindText() + (bitsOk ? "" : " (expected 74 05)") +
                         "; 11: " + both.kindText() + (bothOk ? "" : " (expected 78 04)");
    if (bitsOk && bothOk)
        detail += same ? "; user bits " + hexBytes(bits.frame.bytes.data() + 2, 4)
                       : "; user bits differ: " + hexBytes(bits.frame.bytes.data() + 2, 4) +
                             " and " + hexBytes(both.frame.bytes.data() + 6, 4);
    check("protocol", name, same, detail);
}

void Probe::unknownCommand() {
    // A sense request no machine defines: it must get Nak 01, and nothing else may happen.
    const char* name = "Nak 01 for an unknown command (60 FF)";
    const Answer a = ask(Frame::make(0x60, 0xFF));
    if (unanswered("protocol", name, a)) return;
    check("protocol", name, a.kind == Answer::Kind::Nak && a.nakReason() == 0x01,
          a.kindText() +
              (a.kind == Answer::Kind::Nak && a.nakReason() == 0x01 ? "" : ", expected Nak 01"));
}

void Probe::badChecksum() {
    const char* name = "Nak 04 on a bad checksum";
    if (echoes_) {
        check("protocol", name, Verdict::Error, "not judged: the line echoes the broken command");
        return;
    }
    Frame f = Frame::make(0x61, 0x0C, {0x01});
    f.bytes[3] = static_cast<uint8_t>(f.bytes[3] + 1);
    const Answer a = send(std::vector<uint8_t>(f.begin(), f.end()), -1, 0);
    time(a);
    if (unanswered("protocol", name, a)) return;
    const bool ok = a.kind == Answer::Kind::Nak && a.nakReason() == 0x04;
    check("protocol", name, ok, a.kindText() + (ok ? "" : ", expected Nak 04"));
}

void Probe::byteGaps() {
    const char* cut = "Nak 80 on a 12 ms gap between bytes";
    const char* kept = "no Nak on an 8 ms gap between bytes";
    if (!link_.direct()) {
        // An analyser interface gathers a host's command and sends it whole.
        for (const char* name : {cut, kept})
            check("protocol", name, Verdict::Skip, "not testable through an analyser interface");
        return;
    }
    if (echoes_) {
        for (const char* name : {cut, kept})
            check("protocol", name, Verdict::Error, "not judged: the line echoes the cut command");
        return;
    }
    const Frame f = Frame::make(0x61, 0x0C, {0x01});
    const std::vector<uint8_t> bytes(f.begin(), f.end());
    auto tries = [](int n) { return n > 1 ? format(" (%.0f attempts)", n) : std::string(); };
    // A reader that wakes late sees both parts of the command at once and no gap: an answer
    // is tried again, and only a machine that answers every cut command fails.
    Answer a;
    bool ok = false;
    int attempts = 0;
    while (!ok && attempts < 3 && halted().empty()) {
        ++attempts;
        a = send(bytes, 0, 12);
        link_.settle(40);  // the rest of the cut command gets an answer of its own
        ok = a.kind == Answer::Kind::Nak && a.nakReason() == 0x80;
    }
    if (!unanswered("protocol", cut, a))
        check(
            "protocol", cut, ok,
            a.kindText() + format(" after a gap of %.1f ms", link_.lastGapMs()) + tries(attempts));
    // A gap the host stretched past 10 ms (a late wake-up here or in the machine's reader)
    // is tried again: only a machine that cuts every 8 ms gap fails.
    attempts = 0;
    do {
        if (attempts++) link_.settle(40);
        a = send(bytes, 0, 8);
    } while (attempts < 3 && halted().empty() &&
             (link_.lastGapMs() >= 9.5 || a.kind == Answer::Kind::Nak));
    time(a);
    if (unanswered("protocol", kept, a)) return;
    ok = a.kind == Answer::Kind::Reply && a.frame.cmd1() == 0x74 && a.frame.cmd2() == 0x04;
    check("protocol", kept, ok,
          a.kindText() + format(" after a gap of %.1f ms", link_.lastGapMs()) + tries(attempts));
}

// Cues ten seconds on from here, then five seconds back from there: the cued bit must be
// clear before each cue and set after it, and the tape where it was sent.
void Probe::cue() {
    const char* bitsName = "cue bits";
    const char* firstName = "cue accuracy";
    const char* secondName = "cue to a second point";
    auto notJudged = [this](std::initializer_list<const char*> names, const std::string& why) {
        for (const char* n : names) check("protocol", n, Verdict::Error, why);
    };
    const Answer here = position();
    if (here.kind != Answer::Kind::Reply) {
        const std::string& why = halted();
        notJudged({bitsName, firstName, secondName},
                  why.empty() ? "no position: " + here.kindText() : why);
        return;
    }
    bool invalid = false;
    // Whole seconds on from here, the frame label kept (a valid drop-frame label too).
    auto secondsOn = [&here](int seconds, uint8_t(&tc)[4]) {
        auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
        const Frame& p = here.frame;
        int total = (bcdValue(p.data(3), 0x30) * 60 + bcdValue(p.data(2), 0x70)) * 60 +
                    bcdValue(p.data(1), 0x70) + seconds;
        total %= 24 * 3600;
        tc[0] = static_cast<uint8_t>(p.data(0) & 0x3F);
        tc[1] = bcd(total % 60);
        tc[2] = bcd(total / 60 % 60);
        tc[3] = bcd(total / 3600);
        if ((p.data(0) & 0x40) && (total % 60) == 0 && (total / 60 % 10) != 0 &&
            (tc[0] & 0x0F) < 2 && (tc[0] >> 4) == 0)
            tc[0] = 0x02;
    };
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? firstName : secondName;
        uint8_t tc[4] = {};
        secondsOn(i == 0 ? 10 : 5, tc);
        const int64_t target =
            timebase_.count(Frame::make(0x74, 0x04, {tc[0], tc[1], tc[2], tc[3]}), invalid);
        // The cued bit of an earlier cue must clear first, or its "cued" says nothing.
        uint8_t s[16] = {};
        if (statusNow(s) && (s[2] & 0x01)) {
            ask(Frame::make(0x20, 0x00));
            if (waitStatus({2, 0x01, 0x00}, kStatusWaitMs) < 0) {
                const std::string why = "the cued bit stays set after stop (20 00)";
                if (i == 0) {
                    check("protocol", bitsName, false, why + "; a cue cannot be judged by it");
                    notJudged({firstName, secondName}, "not judged: " + why);
                } else {
                    check("protocol", name, false, why);
                }
                return;
            }
        }
        const Frame cueCommand = Frame::make(0x24, 0x31, {tc[0], tc[1], tc[2], tc[3]});
        const Answer a = ask(cueCommand);
        if (a.kind != Answer::Kind::Ack) {
            const std::string why = halted().empty() ? "cue (24 31): " + a.kindText() : halted();
            if (i == 0) {
                check("protocol", bitsName, halted().empty() ? Verdict::Fail : Verdict::Error, why);
                notJudged({firstName, secondName}, "not judged: " + why);
            } else {
                check("protocol", name, halted().empty() ? Verdict::Fail : Verdict::Error, why);
            }
            return;
        }
        const double ms = waitStatus({2, 0x01, 0x01}, kCueWaitMs);
        if (ms < 0) {
            const std::string why =
                halted().empty()
                    ? format("never cued within %.0f s; ", kCueWaitMs / 1000.0) + statusSaid()
                    : halted();
            const Verdict v = halted().empty() ? Verdict::Fail : Verdict::Error;
            if (i == 0) {
                check("protocol", bitsName, v, why);
                notJudged({firstName, secondName},
                          whyNot("not measured: the first cue never completed"));
            } else {
                check("protocol", name, v, why);
            }
            return;
        }
        if (i == 0)
            check("protocol", bitsName, true,
                  format("cued (status byte 2 bit 0) %.0f ms after the cue, clear before it", ms));
        const Answer at = position();
        if (unanswered("protocol", name, at)) return;
        const bool framed = at.kind == Answer::Kind::Reply;
        const int64_t got = framed ? timebase_.count(at.frame, invalid) : 0;
        check("protocol", name, framed && got == target,
              framed
                  ? format("%+.0f frames from the cue point ", static_cast<double>(got - target)) +
                        hexBytes(tc, 4)
                  : at.kindText());
    }
}

// The position while playing must move as the clock does at the machine's frame rate: the
// whole movement against the whole time (a frozen or a double-rate position fails), and
// no step backwards or a jump.
void Probe::continuity() {
    const char* name = "timecode continuity while playing";
    const Answer play = ask(Frame::make(0x20, 0x01));
    if (unanswered("protocol", name, play, "play")) return;
    if (play.kind != Answer::Kind::Ack) {
        check("protocol", name, false, "play: " + play.kindText());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    struct Sample {
        double ms;  // when the request went out, from the first
        int64_t frame;
        double replyMs;
    };
    std::vector<Sample> samples;
    const auto start = std::chrono::steady_clock::now();
    int maxLabel = 0;
    bool dropFlag = false;
    std::vector<Frame> frames;
    for (int i = 0; i < 30 && halted().empty(); ++i) {
        const double ms = msSince(start);
        const Answer a = position();
        if (a.kind == Answer::Kind::Reply) {
            frames.push_back(a.frame);
            samples.push_back({ms, 0, a.replyMs});
            maxLabel = std::max(maxLabel, bcdValue(a.frame.data(0), 0x30));
            dropFlag = dropFlag || (a.frame.data(0) & 0x40);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ask(Frame::make(0x20, 0x00));
    Timebase tb = timebase_;
    if (!timebaseKnown_ && maxLabel >= 25) tb = {30, false, 30};
    if (tb.labels == 30 && dropFlag) tb = {30, true, 30000.0 / 1001.0};
    int invalidLabels = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        bool invalid = false;
        samples[i].frame = tb.count(frames[i], invalid);
        invalidLabels += invalid;
    }
    if (samples.size() < 10) {
        if (samples.empty() && unanswered("protocol", name, Answer{})) return;
        check("protocol", name, Verdict::Error,
              format("only %.0f positions while playing", static_cast<double>(samples.size())));
        return;
    }
    // Each answer is read up to a frame after the machine took it, and the request's time is
    // known to a reply time: two frames either way, and 2 % of the movement.
    const double elapsedMs = samples.back().ms - samples.front().ms;
    const double expected = elapsedMs * tb.fps / 1000.0;
    const double moved = static_cast<double>(samples.back().frame - samples.front().frame);
    const double allowed = 2.0 + 0.02 * expected;
    int jumps = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double step = (samples[i].ms - samples[i - 1].ms) * tb.fps / 1000.0;
        const double d = static_cast<double>(samples[i].frame - samples[i - 1].frame);
        if (d < 0 || std::abs(d - step) > 2.0 + 0.02 * step) ++jumps;
    }
    const bool ok = std::abs(moved - expected) <= allowed && invalidLabels == 0;
    std::string detail =
        format("moved %.0f frames in %.2f s, %.1f expected", moved, elapsedMs / 1000.0, expected) +
        format(" at %g fps (within %.1f); %.0f of %.0f steps off the clock",
               tb.dropFrame ? 29.97 : tb.fps, allowed, jumps,
               static_cast<double>(samples.size() - 1));
    if (moved == 0) detail += "; the position does not move";
    if (invalidLabels) detail += format("; %.0f labels drop frame never shows", invalidLabels);
    check("protocol", name, ok, detail);
}

void Probe::nakReasons() {
    const char* name = "Nak reasons defined";
    if (naks_.empty()) {
        const std::string& why = halted();
        check("protocol", name, Verdict::Error,
              why.empty() ? std::string("no Nak came to judge") : why);
        return;
    }
    std::string bad;
    for (const std::string& n : invalidNaks_) bad += (bad.empty() ? "" : ", ") + n;
    check("protocol", name, invalidNaks_.empty(),
          invalidNaks_.empty()
              ? format("%.0f Naks, each with defined bits only", static_cast<double>(naks_.size()))
              : bad + ": only bits 01, 04, 10, 20, 40 and 80 are defined");
}

// Reply times, checksums and pauses over everything the probe heard.
void Probe::verdicts() {
    // Late against the deadline, and late beyond what the stamps can be off. A machine fails
    // when more than one reply in twenty is late (a busy host delays a few reads itself), or
    // any reply is so late that a controller has long given up on it. Through an analyser
    // interface, which hands its bytes over in batches, late means late beyond the batches'
    // uncertainty.
    const double lateAfter = report_.deadlineMs + (link_.direct() ? 0.0 : report_.uncertaintyMs);
    std::vector<double> all;
    for (auto& [kind, ms] : timings_) {
        all.insert(all.end(), ms.begin(), ms.end());
        report_.timings.push_back({kind, ms});
    }
    std::sort(all.begin(), all.end());
    const char* within = "replies within 9 ms (19 in 20)";
    const char* every = "every reply within 50 ms";
    const char* sums = "reply checksums";
    const char* pauses = "no pause over 5 ms inside a reply (19 in 20)";
    // How precise the times are: to the link's bound where the path paces the bytes; a
    // pseudo-terminal hands a write over whole, so its times are those of the reads.
    const std::string precision =
        unpaced_ > 0 ? std::string("times as read: this path does not pace the bytes")
                     : format("times to %.1f ms on this link", report_.uncertaintyMs);
    report_.precision = precision;
    if (all.empty()) {
        const std::string why = whyNot("no reply to time");
        check("timing", within, Verdict::Error, why);
        check("timing", every, Verdict::Error, why);
    } else {
        int late = 0;
        int beyond = 0;
        for (double t : all) {
            late += t > report_.deadlineMs;
            beyond += t > report_.deadlineMs + report_.uncertaintyMs;
        }
        const double p95 =
            all[static_cast<size_t>(0.95 * static_cast<double>(all.size() - 1) + 0.5)];
        check("timing", within, p95 <= lateAfter,
              format("%.0f of %.0f replies after 9 ms", late, static_cast<double>(all.size())) +
                  (unpaced_ > 0 ? "; " + precision
                                : format(" (%.0f beyond the link's %.1f ms uncertainty)", beyond,
                                         report_.uncertaintyMs)));
        check("timing", every, all.back() <= kGiveUpMs + lateAfter - report_.deadlineMs,
              format("the slowest %.1f ms; ", all.back()) + precision);
    }
    if (!link_.direct()) {
        check("timing", pauses, Verdict::Skip,
              "not testable through an analyser interface (it hands bytes over in batches)");
    } else if (replies_ == 0) {
        check("timing", pauses, Verdict::Error, whyNot("no reply to judge"));
    } else {
        // A host busy with other work can hold the machine's bytes back as it does the reads.
        check("timing", pauses, paused_ * 20 <= replies_,
              format("%.0f of %.0f replies paused over %.0f ms", paused_, replies_, kPauseMs) +
                  (longestPauseMs_ > 0 ? format("; the longest pause %.1f ms (", longestPauseMs_) +
                                             pausedReply_ + "); "
                                       : std::string("; ")) +
                  precision);
    }
    const int judged = framed_ + garbled_;
    if (judged > 0 && framed_ == 0) {
        check("protocol", sums, Verdict::Error,
              "not judged: no answer made a frame (a wrong baud rate or parity, not a checksum)");
    } else if (judged == 0) {
        check("protocol", sums, Verdict::Error, whyNot("no answer to judge"));
    } else {
        check("protocol", sums, garbled_ == 0,
              format("%.0f of %.0f answers made no frame (a wrong checksum)", garbled_, judged));
    }
    nakReasons();
}

}  // namespace

ProbeReport Probe::run() {
    const auto started = std::chrono::steady_clock::now();
    report_.link = o_.linkName;
    report_.version = KT1_VERSION;
    report_.started = utcNow();
    report_.uncertaintyMs = o_.stampUncertaintyMs;
    report_.options = std::string(o_.allowMotion ? "--allow-motion " : "") +
                      (o_.allowRecord ? "--allow-record " : "") + "--polls " +
                      std::to_string(o_.polls) + " --timeout " + std::to_string(link_.timeoutMs());
    line();
    identity();
    // A machine that said nothing to the line check, the type and the status requests: the
    // rest is not sent, and every check says why.
    if (answered_ == 0 && halted().empty()) {
        halt_ = "not run: the machine never answered";
        report_.summary = kNoAnswerAtAll;
    } else if (framed_ == 0 && halted().empty()) {
        halt_ = "no frame in the machine's bytes";
        // What failed so far failed on the line, not on the machine.
        for (ProbeCheck& c : report_.checks) {
            if (c.verdict != Verdict::Fail) continue;
            c.verdict = Verdict::Error;
            c.detail = "not judged: " + c.detail + " (no frame in the machine's bytes)";
        }
        report_.summary =
            "bytes come back but never make a frame: check the baud rate (38400) and parity "
            "(odd), and that the line is not crossed with another";
    }
    if (report_.summary.empty() && haveStatus_ && (lastStatus_[0] & 0x01))
        report_.summary =
            "the machine is under local control (status: Local): it takes no transport command "
            "from the line; set its remote/local switch to remote";
    profile();
    timing();
    statusStart();
    sources();
    userBits();
    unknownCommand();
    badChecksum();
    byteGaps();
    if (o_.allowMotion) cue();
    if (o_.allowMotion) continuity();
    verdicts();
    halted();
    if (!link_.linkError().empty())
        check("probe", "the link held to the end", Verdict::Error,
              "lost: " + link_.linkError() + "; the checks after it were not run");
    if (interrupted_) check("probe", "ran to its end", Verdict::Error, "interrupted");
    report_.seconds = msSince(started) / 1000.0;
    return report_;
}

int runProbe(Exchanger& link, const ProbeOptions& options,
             const volatile std::sig_atomic_t& interrupted, std::string& error) {
    Probe probe(link, options, interrupted);
    const ProbeReport report = probe.run();
    const std::string out = options.json ? probeJson(report) : probeText(report);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    if (!options.junitPath.empty() &&
        !writeReportFile(options.junitPath, probeJunit(report), error))
        return 1;
    if (!options.htmlPath.empty() && !writeReportFile(options.htmlPath, probeHtml(report), error))
        return 1;
    if (!link.linkError().empty()) {
        error = link.linkError();
        return 1;
    }
    if (!report.allPassed()) {
        const int failed = report.count(Verdict::Fail);
        const int errors = report.count(Verdict::Error);
        error = std::to_string(failed) + " check" + (failed == 1 ? "" : "s") + " failed";
        if (errors) error += ", " + std::to_string(errors) + " could not be judged";
        if (!report.summary.empty()) error += ": " + report.summary;
        return 1;
    }
    return 0;
}

}  // namespace kt1
