#include "tools/ctl_probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "engine/app/analyser.h"
#include "engine/base/hex.h"
#include "engine/protocol/status.h"
#include "tools/ctl_commands.h"

namespace kt1 {

namespace {

// A command of the profile, what it should get and the status bit it should raise.
struct ProfileCommand {
    enum class Group { Sense, Motion, Record };
    const char* name;
    Group group;
    uint8_t cmd1;
    uint8_t cmd2;
    int data;       // DATA-1, -1 none
    int replyCmd1;  // -1: Ack
    int replyCmd2;
    int statusByte;  // the bit the command should raise; -1 none
    uint8_t statusMask;
};

using G = ProfileCommand::Group;

constexpr ProfileCommand kProfile[] = {
    {"device type", G::Sense, 0x00, 0x11, -1, 0x12, 0x11, -1, 0},
    {"status 0-14", G::Sense, 0x61, 0x20, 0x0F, 0x7F, 0x20, -1, 0},
    {"LTC", G::Sense, 0x61, 0x0C, 0x01, 0x74, 0x04, -1, 0},
    {"generator time", G::Sense, 0x61, 0x0A, 0x01, 0x74, 0x08, -1, 0},
    {"in point", G::Sense, 0x60, 0x10, -1, 0x74, 0x10, -1, 0},
    {"out point", G::Sense, 0x60, 0x11, -1, 0x74, 0x11, -1, 0},
    {"preroll time", G::Sense, 0x60, 0x31, -1, 0x74, 0x31, -1, 0},
    {"timer mode", G::Sense, 0x60, 0x36, -1, 0x71, 0x36, -1, 0},
    {"standby off", G::Motion, 0x20, 0x04, -1, -1, 0, -1, 0},
    {"play", G::Motion, 0x20, 0x01, -1, -1, 0, 1, 0x01},
    {"stop", G::Motion, 0x20, 0x00, -1, -1, 0, 1, 0x20},
    {"fast forward", G::Motion, 0x20, 0x10, -1, -1, 0, 1, 0x04},
    {"rewind", G::Motion, 0x20, 0x20, -1, -1, 0, 1, 0x08},
    {"jog forward", G::Motion, 0x21, 0x11, 0x40, -1, 0, -1, 0},
    {"vari-play forward", G::Motion, 0x21, 0x12, 0x40, -1, 0, -1, 0},
    {"shuttle forward", G::Motion, 0x21, 0x13, 0x40, -1, 0, -1, 0},
    {"stop", G::Motion, 0x20, 0x00, -1, -1, 0, 1, 0x20},
    {"set in", G::Motion, 0x40, 0x10, -1, -1, 0, -1, 0},
    {"set out", G::Motion, 0x40, 0x11, -1, -1, 0, -1, 0},
    {"standby on", G::Motion, 0x20, 0x05, -1, -1, 0, 1, 0x80},
    {"standby off", G::Motion, 0x20, 0x04, -1, -1, 0, -1, 0},
    {"record", G::Record, 0x20, 0x02, -1, -1, 0, 1, 0x02},
    {"edit on", G::Record, 0x20, 0x65, -1, -1, 0, -1, 0},
    {"edit off", G::Record, 0x20, 0x64, -1, -1, 0, -1, 0},
    {"stop", G::Record, 0x20, 0x00, -1, -1, 0, 1, 0x20},
};

constexpr double kFrameMs = 40.0;  // status changes are counted in 25 fps frames
constexpr int kStatusWaitMs = 2000;
constexpr int kCueWaitMs = 15000;
// Far past the time any controller waits for an answer.
constexpr double kGiveUpMs = 50.0;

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
    char text[160];
    std::snprintf(text, sizeof text, f, a, b, c, d);
    return text;
}

class Probe {
  public:
    Probe(Exchanger& link, const ProbeOptions& o, const volatile std::sig_atomic_t& interrupted)
        : link_(link), o_(o), interrupted_(interrupted) {}

    ProbeReport run();

  private:
    // One command; a reply that makes no frame (a bad checksum) is asked again, as a
    // controller does, and counted.
    Answer ask(const Frame& f) {
        const Answer a = send(std::vector<uint8_t>(f.begin(), f.end()));
        time(a);
        return a;
    }
    // Bytes as given (a broken command too), gapMs after byte gapAfter; an answer that
    // makes no frame is asked again, and counted.
    Answer send(const std::vector<uint8_t>& bytes, int gapAfter = -1, int gapMs = 0) {
        Answer a;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt) link_.settle(40);
            a = link_.exchangeBytes(bytes, gapAfter, gapMs);
            ++answers_;
            if (a.kind != Answer::Kind::Garbled) break;
            ++garbled_;
        }
        return a;
    }
    void time(const Answer& a) {
        if (a.replyMs < 0) return;
        std::string kind = a.kindText();
        if (a.kind == Answer::Kind::Reply && !a.name.empty()) kind += " " + a.name;
        timings_[kind].push_back(a.replyMs);
    }
    void check(const char* group, std::string name, bool passed, std::string detail) {
        report_.checks.push_back({group, std::move(name), passed, std::move(detail)});
    }
    bool statusNow(uint8_t (&status)[16]);
    // Polls the status until the bit is set; the time it took, or -1.
    double waitBit(int byte, uint8_t mask, int limitMs);
    Answer position() { return ask(Frame::make(0x61, 0x0C, {0x01})); }
    void identity();
    void profile();
    void timing();
    void statusStart();
    void sources();
    void badChecksum();
    void byteGaps();
    void cue();
    void continuity();

    Exchanger& link_;
    const ProbeOptions& o_;
    const volatile std::sig_atomic_t& interrupted_;
    ProbeReport report_;
    std::map<std::string, std::vector<double>> timings_;
    int answers_ = 0;
    int garbled_ = 0;
};

bool Probe::statusNow(uint8_t (&status)[16]) {
    const Answer a = ask(Frame::make(0x61, 0x20, {0x0F}));
    if (a.kind != Answer::Kind::Reply || a.frame.cmd1() != 0x7F || a.frame.cmd2() != 0x20)
        return false;
    for (int i = 0; i < 15; ++i) status[i] = a.frame.data(i);
    return true;
}

double Probe::waitBit(int byte, uint8_t mask, int limitMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        uint8_t s[16] = {};
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (statusNow(s) && (s[byte] & mask)) return ms;
        if (ms > limitMs || interrupted_) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Probe::identity() {
    const Answer type = ask(Frame::make(0x00, 0x11));
    const bool typed = type.kind == Answer::Kind::Reply && type.frame.cmd1() == 0x12;
    if (typed) {
        report_.type = type.name;
        report_.typeBytes = hexBytes(type.frame.bytes.data() + 2, 2);
    }
    check("identity", "device type (00 11)", typed,
          typed ? report_.type + " (" + report_.typeBytes + ")" : type.kindText());
    uint8_t s[16] = {};
    bool ok = statusNow(s);
    const Answer last = ask(Frame::make(0x61, 0x20, {0xF1}));
    ok = ok && last.kind == Answer::Kind::Reply && last.frame.cmd1() == 0x71;
    s[15] = last.frame.data(0);
    report_.status = hexBytes(s, 16);
    report_.tally = link_.session().analyser().status().TallyText();
    check("identity", "status of all bytes (61 20 0F, 61 20 F1)", ok,
          ok ? report_.status : last.kindText());
}

void Probe::profile() {
    for (const ProfileCommand& p : kProfile) {
        if (interrupted_) return;
        if ((p.group == G::Motion && !o_.allowMotion) || (p.group == G::Record && !o_.allowRecord))
            continue;
        const Frame f = p.data >= 0 ? Frame::make(p.cmd1, p.cmd2, {static_cast<uint8_t>(p.data)})
                                    : Frame::make(p.cmd1, p.cmd2);
        const Answer a = ask(f);
        bool ok = p.replyCmd1 < 0
                      ? a.kind == Answer::Kind::Ack
                      : a.kind == Answer::Kind::Reply && a.frame.cmd1() == p.replyCmd1 &&
                            a.frame.cmd2() == p.replyCmd2;
        std::string detail = a.kindText();
        if (a.kind == Answer::Kind::Nak) detail += a.name.empty() ? "" : " (" + a.name + ")";
        if (!ok) {
            detail += p.replyCmd1 < 0 ? ", expected Ack"
                                      : hexf(", expected %02X %02X", p.replyCmd1, p.replyCmd2);
        } else if (p.statusByte >= 0) {
            const double ms = waitBit(p.statusByte, p.statusMask, kStatusWaitMs);
            ok = ms >= 0;
            const double frames = std::max(1.0, std::ceil(ms / kFrameMs));
            detail +=
                ok ? format(frames == 1 ? "; status shows it within %.0f frame"
                                        : "; status shows it within %.0f frames",
                            frames)
                   : format("; status does not show it within %.0f s", kStatusWaitMs / 1000.0);
        }
        check("command",
              std::string(p.name) + " (" + hexBytes(f.begin(), static_cast<size_t>(f.length) - 1) +
                  ")",
              ok, detail);
    }
}

void Probe::timing() {
    for (int i = 0; i < o_.polls && !interrupted_; ++i) {
        for (const ProfileCommand& p : kProfile) {
            if (p.group != G::Sense) continue;
            ask(p.data >= 0 ? Frame::make(p.cmd1, p.cmd2, {static_cast<uint8_t>(p.data)})
                            : Frame::make(p.cmd1, p.cmd2));
        }
    }
}

void Probe::statusStart() {
    uint8_t s[16] = {};
    if (!statusNow(s)) {
        check("protocol", "status request start and count honoured", false, "no status reply");
        return;
    }
    // A start whose two bytes differ from bytes 0 and 1, so that a start taken as 0 shows.
    int start = -1;
    for (int x = 1; x < 14 && start < 0; ++x) {
        if (s[x] != s[0] || s[x + 1] != s[1]) start = x;
    }
    if (start < 0) {
        check("protocol", "status request start and count honoured", true,
              "not testable: the status bytes are all alike");
        return;
    }
    const Answer a = ask(Frame::make(0x61, 0x20, {static_cast<uint8_t>(start << 4 | 2)}));
    const bool ok = a.kind == Answer::Kind::Reply && a.frame.cmd1() == 0x72 &&
                    a.frame.cmd2() == 0x20 && a.frame.data(0) == s[start] &&
                    a.frame.data(1) == s[start + 1];
    std::string detail = hexf("61 20 %X2: ", start) + a.kindText();
    if (a.frame.length)
        detail += " [" + hexBytes(a.frame.begin(), static_cast<size_t>(a.frame.length)) + "]";
    detail += hexf(", expected 72 20 with bytes %d and %d", start, start + 1) + " (" +
              hexBytes(s + start, 2) + ")";
    check("protocol", "status request start and count honoured", ok, detail);
}

void Probe::sources() {
    struct Rule {
        uint8_t flag;
        int cmd2;  // -1: the corrected source (LTC, VITC or corrected LTC)
    };
    constexpr Rule kRules[] = {{0x01, 0x04}, {0x02, 0x06}, {0x04, 0x00}, {0x08, 0x01}, {0x03, -1}};
    bool ok = true;
    std::string detail;
    for (const Rule& r : kRules) {
        const Answer a = ask(Frame::make(0x61, 0x0C, {r.flag}));
        const uint8_t c2 = a.frame.cmd2();
        const bool right = a.kind == Answer::Kind::Reply && a.frame.cmd1() == 0x74 &&
                           (r.cmd2 >= 0 ? c2 == r.cmd2 : (c2 == 0x04 || c2 == 0x06 || c2 == 0x14));
        ok = ok && right;
        if (!detail.empty()) detail += "; ";
        detail += hexf("%02X: ", r.flag) + a.kindText() + (right ? "" : " (wrong)");
    }
    check("protocol", "61 0C source rules", ok, detail);
}

void Probe::badChecksum() {
    Frame f = Frame::make(0x61, 0x0C, {0x01});
    f.bytes[3] = static_cast<uint8_t>(f.bytes[3] + 1);
    const Answer a = send(std::vector<uint8_t>(f.begin(), f.end()), -1, 0);
    time(a);
    const bool ok = a.kind == Answer::Kind::Nak && a.nakReason() == 0x04;
    check("protocol", "Nak 04 on a bad checksum", ok, a.kindText());
}

void Probe::byteGaps() {
    if (!link_.direct()) {
        // An analyser interface gathers a host's command and sends it whole.
        for (const char* name :
             {"Nak 80 on a 12 ms gap between bytes", "no Nak on an 8 ms gap between bytes"})
            check("protocol", name, true, "not testable through an analyser interface");
        return;
    }
    const Frame f = Frame::make(0x61, 0x0C, {0x01});
    const std::vector<uint8_t> bytes(f.begin(), f.end());
    // A reader that wakes late sees both parts of the command at once and no gap: an answer
    // is tried again, and only a machine that answers every cut command fails.
    Answer a;
    bool ok = false;
    int attempts = 0;
    while (!ok && attempts++ < 3) {
        a = send(bytes, 0, 12);
        link_.settle(40);  // the rest of the cut command gets an answer of its own
        ok = a.kind == Answer::Kind::Nak && a.nakReason() == 0x80;
    }
    check("protocol", "Nak 80 on a 12 ms gap between bytes", ok,
          a.kindText() + format(" after a gap of %.1f ms", link_.lastGapMs()) +
              (attempts > 1 ? format(" (attempt %.0f)", attempts) : std::string()));
    // A gap the host stretched past 10 ms (a late wake-up here or in the machine's reader)
    // is tried again: only a machine that cuts every 8 ms gap fails.
    attempts = 0;
    do {
        if (attempts++) link_.settle(40);
        a = send(bytes, 0, 8);
    } while (attempts < 3 && (link_.lastGapMs() >= 9.5 || a.kind == Answer::Kind::Nak));
    time(a);
    ok = a.kind == Answer::Kind::Reply && a.frame.cmd1() == 0x74 && a.frame.cmd2() == 0x04;
    check("protocol", "no Nak on an 8 ms gap between bytes", ok,
          a.kindText() + format(" after a gap of %.1f ms", link_.lastGapMs()) +
              (attempts > 1 ? format(" (attempt %.0f)", attempts) : std::string()));
}

void Probe::cue() {
    Answer here = position();
    if (here.kind != Answer::Kind::Reply) {
        check("protocol", "cue bits", false, "no position: " + here.kindText());
        return;
    }
    // Ten seconds on from here.
    const Frame& p = here.frame;
    int sec = (p.data(1) >> 4 & 7) * 10 + (p.data(1) & 15) + 10;
    int min = (p.data(2) >> 4 & 7) * 10 + (p.data(2) & 15) + sec / 60;
    int hour = (p.data(3) >> 4 & 3) * 10 + (p.data(3) & 15) + min / 60;
    sec %= 60, min %= 60;
    auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    const uint8_t target[4] = {static_cast<uint8_t>(p.data(0) & 0x3F), bcd(sec), bcd(min),
                               bcd(hour)};
    const Answer a = ask(Frame::make(0x24, 0x31, {target[0], target[1], target[2], target[3]}));
    if (a.kind != Answer::Kind::Ack) {
        check("protocol", "cue bits", false, "cue (24 31): " + a.kindText());
        return;
    }
    const double ms = waitBit(2, 0x01, kCueWaitMs);
    check("protocol", "cue bits", ms >= 0,
          ms >= 0 ? format("cued (status byte 2 bit 0) after %.0f ms", ms)
                  : "never cued within 15 s");
    if (ms < 0) return;
    const Answer at = position();
    const int64_t want = timecodeOrder(target[0], target[1], target[2], target[3]);
    const int64_t got =
        timecodeOrder(at.frame.data(0), at.frame.data(1), at.frame.data(2), at.frame.data(3));
    check("protocol", "cue accuracy", at.kind == Answer::Kind::Reply && got == want,
          at.kind == Answer::Kind::Reply
              ? format("%+.0f frames from the cue point", static_cast<double>(got - want))
              : at.kindText());
}

void Probe::continuity() {
    const Answer play = ask(Frame::make(0x20, 0x01));
    if (play.kind != Answer::Kind::Ack) {
        check("protocol", "timecode continuity while playing", false, "play: " + play.kindText());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    struct Sample {
        double ms;
        int f, s, m, h;
    };
    std::vector<Sample> samples;
    const auto start = std::chrono::steady_clock::now();
    int maxFrame = 0;
    for (int i = 0; i < 30 && !interrupted_; ++i) {
        const Answer a = position();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (a.kind == Answer::Kind::Reply) {
            auto dec = [](uint8_t b, uint8_t mask) { return ((b & mask) >> 4) * 10 + (b & 15); };
            samples.push_back({ms, dec(a.frame.data(0), 0x30), dec(a.frame.data(1), 0x70),
                               dec(a.frame.data(2), 0x70), dec(a.frame.data(3), 0x30)});
            maxFrame = std::max(maxFrame, samples.back().f);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ask(Frame::make(0x20, 0x00));
    const int fps = maxFrame >= 25 ? 30 : 25;
    auto count = [fps](const Sample& x) { return ((x.h * 60 + x.m) * 60 + x.s) * fps + x.f; };
    int jumps = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double expected = (samples[i].ms - samples[i - 1].ms) * fps / 1000.0;
        const int moved = count(samples[i]) - count(samples[i - 1]);
        // Two frames either way: a poll's answer is read up to a frame after it was taken.
        if (moved < 0 || std::abs(moved - expected) > 2.0) ++jumps;
    }
    const bool ok = samples.size() >= 10 && jumps == 0;
    check("protocol", "timecode continuity while playing", ok,
          format("%.0f positions at %.0f fps, %.0f off the running time",
                 static_cast<double>(samples.size()), fps, jumps));
}

}  // namespace

bool ProbeReport::allPassed() const {
    return std::all_of(checks.begin(), checks.end(), [](const ProbeCheck& c) { return c.passed; });
}

ProbeReport Probe::run() {
    report_.link = o_.linkName;
    report_.uncertaintyMs = o_.stampUncertaintyMs;
    identity();
    profile();
    if (!interrupted_) timing();
    if (!interrupted_) statusStart();
    if (!interrupted_) sources();
    if (!interrupted_) badChecksum();
    if (!interrupted_) byteGaps();
    if (o_.allowMotion && !interrupted_) cue();
    if (o_.allowMotion && !interrupted_) continuity();

    // Reply times: late against the deadline, and late beyond what the stamps can be off. A
    // machine fails when more than one reply in twenty is late (a busy host delays a few
    // reads itself), or any reply is so late that a controller has long given up on it.
    // Through an analyser interface, which hands its bytes over in batches, late means late
    // beyond the batches' uncertainty.
    const double lateAfter = report_.deadlineMs + (link_.direct() ? 0.0 : report_.uncertaintyMs);
    std::vector<double> all;
    for (auto& [kind, ms] : timings_) {
        all.insert(all.end(), ms.begin(), ms.end());
        report_.timings.push_back({kind, ms});
    }
    std::sort(all.begin(), all.end());
    int late = 0;
    int beyond = 0;
    for (double t : all) {
        late += t > report_.deadlineMs;
        beyond += t > report_.deadlineMs + report_.uncertaintyMs;
    }
    const double p95 =
        all.empty() ? 0
                    : all[static_cast<size_t>(0.95 * static_cast<double>(all.size() - 1) + 0.5)];
    const double worst = all.empty() ? 0 : all.back();
    check(
        "timing", "replies within 9 ms (19 in 20)", p95 <= lateAfter,
        format("%.0f of %.0f replies after 9 ms", late, static_cast<double>(all.size())) +
            format(" (%.0f beyond the link's %.1f ms uncertainty)", beyond, report_.uncertaintyMs));
    check("timing", "every reply within 50 ms", worst <= kGiveUpMs + lateAfter - report_.deadlineMs,
          format("the slowest %.1f ms", worst));
    check("protocol", "reply checksums", garbled_ == 0,
          format("%.0f of %.0f answers made no frame (a wrong checksum)", garbled_, answers_));
    if (interrupted_) check("probe", "ran to its end", false, "interrupted");
    return report_;
}

int runProbe(Exchanger& link, const ProbeOptions& options,
             const volatile std::sig_atomic_t& interrupted, std::string& error) {
    Probe probe(link, options, interrupted);
    const ProbeReport report = probe.run();
    if (!link.linkError().empty()) {
        error = link.linkError();
        return 1;
    }
    const std::string out = options.json ? probeJson(report) : probeText(report);
    std::fputs(out.c_str(), stdout);
    if (!options.junitPath.empty() &&
        !writeReportFile(options.junitPath, probeJunit(report), error))
        return 1;
    if (!options.htmlPath.empty() && !writeReportFile(options.htmlPath, probeHtml(report), error))
        return 1;
    if (!report.allPassed()) {
        int failed = 0;
        for (const ProbeCheck& c : report.checks) failed += !c.passed;
        error = std::to_string(failed) + " check" + (failed == 1 ? "" : "s") + " failed";
        return 1;
    }
    return 0;
}

}  // namespace kt1
