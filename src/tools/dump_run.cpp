// kt1dump's run: its options, and the decoding of a capture, standard input or a live link
// through one session.
#include "tools/dump_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "docs/vocabulary_listing.h"
#include "engine/app/analyser.h"
#include "engine/capture/frame_blocks.h"
#include "engine/capture/pcapng.h"
#include "engine/protocol/wall_clock.h"
#include "engine/session/session.h"
#include "engine/trace/trace_files.h"
#include "engine/trace/trigger.h"
#include "metrics/link_metrics.h"
#include "tools/dump_events.h"
#include "tools/dump_printer.h"
#include "tools/option_parser.h"

#ifndef KT1_VERSION
#define KT1_VERSION "unknown"
#endif

namespace kt1 {
namespace {

constexpr size_t kMaxChunk = 1 << 20;
// How long a watched link that closed or could not be reached waits before the next try.
constexpr int kRetrySeconds = 5;

class Stopwatch {
  public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

constexpr const char* kUsage =
    "usage: kt1dump [--json] [--state] [--time HH:MM:SS.mmm] [--chunk N]\n"
    "               [--trace-all FILE] [--trace-cmd FILE] [--trigger CMD1,CMD2,LENGTH]\n"
    "               [--pcapng-frames OUT] [--deadline MS]\n"
    "               [--dialect sony|odetics|amp|auto] [--envelope none|ip|auto]\n"
    "               [FILE | --tcp HOST:PORT | --udp PORT | --serial DEVICE | --tap DEV1,DEV2]\n"
    "               [--seconds N] [--metrics [ADDR:]PORT [--name NAME]]\n"
    "               [--record FILE [--ring files=N,size=MB,duration=S]] [--changes]\n"
    "               [--incidents DIR [--around S] [--on REASON,...]]\n"
    "       kt1dump --vocabulary\n"
    "Decodes 9-pin link bytes from FILE (or standard input when FILE is - or absent): a pcapng\n"
    "capture, whose blocks' times stamp their bytes, or raw bytes.\n"
    "  --json        one JSON object per frame and per skipped byte\n"
    "  --state       the tables, displays and totals as one JSON object after the input ends\n"
    "  --time T      fix the wall clock at T for every stamp (reproducible output)\n"
    "  --chunk N     feed N bytes per batch, 1 to 1048576 (default: as read)\n"
    "  --trace-all F Trace All on for the whole input; its dump is written to F\n"
    "  --trace-cmd F the command trace on for the whole input, written to F\n"
    "  --trigger C1,C2,LEN  arm the trigger as \"Set Trigger\" would: two hexadecimal\n"
    "                digits each for CMD-1 and CMD-2, and a length of 0 to 999 (e.g. 20,01,5)\n"
    "  --pcapng-frames OUT  write OUT for Wireshark: one block per frame with its direction,\n"
    "                skipped bytes as blocks of their own (load sony9pin.lua to decode it)\n"
    "  --deadline MS judge every reply against MS milliseconds, 0.1 to 1000, on any link\n"
    "                (without it: 9 ms beyond what the stamps can be off by; over TCP and UDP\n"
    "                reply times are shown but not judged)\n"
    "  --dialect D   the link's command set: sony (the default: tape machines), odetics\n"
    "                (clip servers), amp (AMP servers), or auto: decided from the traffic,\n"
    "                said on standard error when it changes and in --state (docs/dialects.md)\n"
    "  --envelope E  ip: each stretch of bytes comes behind a 12-byte \"s9p \" header, taken\n"
    "                off before decoding; auto: so if the input begins with one; none (default)\n"
    "  --changes     print the change log instead of the frames: one line per change of\n"
    "                state (transport, local or remote, device type, timecode ranges and\n"
    "                jumps, a fault beginning and ending); with --json one object a line\n"
    "  --incidents DIR  write a capture of the seconds around each fault into DIR, named\n"
    "                by time, link and reason (at most 100 files: the oldest go)\n"
    "  --around S    seconds kept before and after a fault, 0.1 to 3600 (default 10)\n"
    "  --on REASONS  the faults to capture: nak, no-reply, late, jump, line-error, local\n"
    "                (default all), separated by commas\n"
    "  --vocabulary  print every command, reply and extension named, with codes\n"
    "  --help, --version\n"
    "Live, instead of FILE (each ends after --seconds N, or when the source closes):\n"
    "  --tcp HOST:PORT          connect to an analyser interface over TCP\n"
    "  --udp PORT [--from HOST[:PORT]] [--bind ADDR]\n"
    "                           datagrams from HOST only (127.0.0.1), from its PORT only\n"
    "                           when given, on ADDR (127.0.0.1); others are dropped and\n"
    "                           counted\n"
    "  --serial DEVICE          a serial port at 38400 baud, 8 data bits, odd parity\n"
    "  --tap DEV1,DEV2          two plain serial receivers on the link's wire pairs: the\n"
    "                           controller's transmit, then the machine's (docs/tap.md)\n"
    "  --metrics [ADDR:]PORT    serve the link's figures for Prometheus at /metrics on ADDR\n"
    "                           (127.0.0.1) while it runs (docs/monitoring.md)\n"
    "  --name NAME              the metrics' link label (default: the device or address)\n"
    "  --record FILE            keep every read of the link in FILE (pcapng)\n"
    "  --ring files=N,size=MB,duration=S\n"
    "                           cut the recording into numbered files (FILE's stem, 00001\n"
    "                           up, the time of day), a new one at size MB (1 to 100000)\n"
    "                           or duration S (1 to 31536000) seconds, the newest N kept\n"
    "Bytes still waiting for the rest of a frame when the input ends are reported as pending.\n"
    "Exit status:\n"
    "  0  all input was read and all output written\n"
    "  1  output could not be written (a full disk, a trace file), or a live link ended\n"
    "     before --seconds (or failed without it); one line on standard error says why\n"
    "  2  a bad option, an input that cannot be read or connected to (trace files\n"
    "     included), or a damaged capture; one line on standard error says why\n"
    "SIGINT, SIGTERM and SIGHUP end a run as the end of its input does.\n";

// Microseconds since 1970 of a time of day today (local time): the time a frame block takes
// when its bytes came without one.
int64_t epochUsAt(int64_t msOfDay) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    return (static_cast<int64_t>(std::mktime(&local)) * 1000 + msOfDay) * 1000;
}

std::string liveLinkName(const LiveInput& live) {
    switch (live.kind) {
        case LinkType::Tcp:
            return "tcp " + live.host + ":" + std::to_string(live.port);
        case LinkType::Udp:
            return "udp " + live.from + " to " + live.bind + ":" + std::to_string(live.port);
        case LinkType::Serial:
            return live.device;
        case LinkType::Tap:
            return "tap " + live.device + " and " + live.device2;
        default:
            return {};
    }
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kt1dump: %s\n", message.c_str());
    return 2;
}

// The trigger's fields as the dialog takes them: CMD-1 and CMD-2 as two hexadecimal digits
// (either case; the dialog turns them to upper case), the length as a number of 0 to 999.
bool parseTrigger(const std::string& value, std::array<std::string, 3>& fields) {
    size_t from = 0;
    for (size_t f = 0; f < 3; ++f) {
        const size_t comma = value.find(',', from);
        if ((f < 2) == (comma == std::string::npos)) return false;
        fields[f] = value.substr(from, f < 2 ? comma - from : std::string::npos);
        from = comma + 1;
    }
    for (size_t f = 0; f < 2; ++f) {
        if (fields[f].size() != 2) return false;
        for (char& c : fields[f]) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    const std::string& length = fields[2];
    if (length.empty() || length.size() > 3) return false;
    return std::all_of(length.begin(), length.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The analyser's frames, one block each for --pcapng-frames; blocks without a time (a raw
// file), or all of them under --time, take the clock's.
class FramesRecorder final : public FrameListener {
  public:
    FramesRecorder(const DumpHost& host, bool timesOfDay)
        : host_(host), timesOfDay_(timesOfDay), blocks_([this](const CaptureBlock& b) {
              const int64_t t =
                  b.hasTime && !timesOfDay_ ? b.timeUs : epochUsAt(host_.wallClockMs());
              writer_.write(t, b.bytes.data(), b.bytes.size(), b.direction, b.skipped, b.comment);
          }) {}
    bool open(const std::string& path, const std::string& link, std::string& error) {
        return writer_.open(path, link, error);
    }
    bool isOpen() const { return writer_.isOpen(); }
    void setDeadlineMicros(int64_t micros) { blocks_.setDeadlineMicros(micros); }
    void frameHandled(const FrameEvent& event) override {
        if (writer_.isOpen()) blocks_.frameHandled(event);
    }
    bool wantsVerdicts() const override { return true; }
    void frameJudged(const FrameEvent& event, const FrameVerdict& verdict) override {
        if (writer_.isOpen()) blocks_.frameJudged(event, verdict);
    }
    void exchange(const Exchange& exchange) override {
        if (writer_.isOpen()) blocks_.exchange(exchange);
    }
    void byteSkipped(uint8_t byte, const ByteTime& time) override {
        if (writer_.isOpen()) blocks_.byteSkipped(byte, time);
    }
    // Blocks written so far reach the file: a live reader sees each read's frames.
    void flush() {
        if (writer_.isOpen()) writer_.flush();
    }
    // False when a write failed.
    bool close() {
        if (!writer_.isOpen()) return true;
        blocks_.finish();
        writer_.flush();
        writer_.close();
        return !writer_.failed();
    }
    std::string failureReason() const { return writer_.failureReason(); }

  private:
    const DumpHost& host_;
    bool timesOfDay_;
    CaptureWriter writer_;
    FrameBlocks blocks_;
};

// Says on standard error when `auto` changes its mind about the link's dialect.
class DialectNotice : public FrameListener {
  public:
    explicit DialectNotice(const Analyser& analyser) : analyser_(analyser) {}
    void frameHandled(const HandledFrame&) override {
        ++frames_;
        if (analyser_.dialect() == shown_) return;
        shown_ = analyser_.dialect();
        std::fprintf(stderr, "kt1dump: dialect %s from frame %llu on\n",
                     std::string(dialectName(shown_)).c_str(),
                     static_cast<unsigned long long>(frames_));
    }

  private:
    const Analyser& analyser_;
    Dialect shown_ = Dialect::Sony;
    uint64_t frames_ = 0;
};

}  // namespace

int parseDumpOptions(int argc, char** argv, DumpOptions& o) {
    enum class Print { None, Help, Version, Vocabulary } print = Print::None;
    bool haveFile = false;
    bool haveOn = false;
    bool haveAround = false;
    OptionParser parser;
    parser.flag("--json", [&] { o.json = true; })
        .flag("--state", [&] { o.state = true; })
        .flag("--help", [&] { print = Print::Help; })
        .flag("-h", [&] { print = Print::Help; })
        .flag("--version", [&] { print = Print::Version; })
        .flag("--vocabulary", [&] { print = Print::Vocabulary; })
        .value("--trace-all", [&](const std::string& v) { return o.traceAll = v, std::string(); })
        .value("--trace-cmd", [&](const std::string& v) { return o.traceCmd = v, std::string(); })
        .value("--pcapng-frames",
               [&](const std::string& v) { return o.framesPath = v, std::string(); })
        .value("--metrics", [&](const std::string& v) { return parseMetricsAddress(v, o.metrics); })
        .value("--name", [&](const std::string& v) { return o.linkName = v, std::string(); })
        .value("--dialect",
               [&](const std::string& v) {
                   if (v != "auto" && !parseDialect(v))
                       return "--dialect takes sony, odetics, amp or auto, not '" + v + "'";
                   o.dialect = v;
                   return std::string();
               })
        .value("--envelope",
               [&](const std::string& v) {
                   if (v != "none" && v != "ip" && v != "auto")
                       return "--envelope takes none, ip or auto, not '" + v + "'";
                   o.envelope = v;
                   return std::string();
               })
        .value("--record",
               [&](const std::string& v) {
                   return v.empty() ? std::string("--record needs a file name")
                                    : (o.record = v, std::string());
               })
        .value("--ring", [&](const std::string& v) { return parseRingPolicy(v, o.ring); })
        .value("--incidents",
               [&](const std::string& v) {
                   return v.empty() ? std::string("--incidents needs a folder")
                                    : (o.incidents = v, std::string());
               })
        .value("--on",
               [&](const std::string& v) {
                   haveOn = true;
                   return parseIncidentReasons(v, o.incidentReasons);
               })
        .value("--around",
               [&](const std::string& v) {
                   char* end = nullptr;
                   const double s = std::strtod(v.c_str(), &end);
                   if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || !end ||
                       *end != '\0' || !(s >= 0.1 && s <= 3600)) {
                       return "--around takes seconds from 0.1 to 3600, not '" + v + "'";
                   }
                   haveAround = true;
                   o.aroundUs = static_cast<int64_t>(s * 1e6 + 0.5);
                   return std::string();
               })
        .flag("--changes", [&] { o.changes = true; })
        .value("--trigger",
               [&](const std::string& v) {
                   std::array<std::string, 3> fields;
                   if (!parseTrigger(v, fields)) {
                       return "--trigger takes CMD1,CMD2,LENGTH (two hexadecimal digits each "
                              "and a number of 0 to 999), not '" +
                              v + "'";
                   }
                   o.trigger = fields;
                   return std::string();
               })
        .value("--deadline",
               [&](const std::string& v) {
                   char* end = nullptr;
                   const double ms = std::strtod(v.c_str(), &end);
                   if (v.empty() || !end || *end != '\0' || !(ms >= 0.1 && ms <= 1000)) {
                       return "--deadline takes milliseconds from 0.1 to 1000, not '" + v + "'";
                   }
                   o.deadlineMicros = static_cast<int64_t>(ms * 1000.0 + 0.5);
                   return std::string();
               })
        .value("--time",
               [&](const std::string& v) {
                   int64_t ms = 0;
                   if (!parseTimeOfDay(v, ms)) return "--time takes HH:MM:SS.mmm, not '" + v + "'";
                   o.fixedMs = ms;
                   return std::string();
               })
        .value("--chunk",
               [&](const std::string& v) {
                   long long n = 0;
                   if (!parseDecimal(v, 1, static_cast<long long>(kMaxChunk), n)) {
                       return "--chunk takes a whole number of bytes from 1 to 1048576, not '" + v +
                              "'";
                   }
                   o.chunk = static_cast<size_t>(n);
                   return std::string();
               })
        .operand([&](const std::string& v) {
            if (haveFile) return std::string("only one input file may be named");
            haveFile = true;
            o.file = v == "-" ? std::string() : v;
            return std::string();
        });
    addLiveOptions(parser, o.live);
    const std::string error = parser.parse(argc, argv);
    // --help and the like answer when nothing wrong came before them.
    switch (print) {
        case Print::Help:
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case Print::Version:
            std::fputs("kt1dump " KT1_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case Print::Vocabulary:
            std::fputs(vocabularyListing().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case Print::None:
            break;
    }
    if (!error.empty()) return fail(error);
    const bool isLive = o.live.kind != LinkType::None;
    if (isLive && haveFile) return fail("a file and a live input cannot be read together");
    if (o.live.addressGiven && o.live.kind != LinkType::Udp)
        return fail("--from and --bind need --udp PORT");
    if (!isLive && o.live.seconds > 0)
        return fail("--seconds needs --tcp, --udp or --serial (or --tap)");
    if (!isLive && (!o.metrics.empty() || !o.linkName.empty()))
        return fail("--metrics and --name need --tcp, --udp or --serial (or --tap)");
    if (!isLive && !o.record.empty())
        return fail("--record needs --tcp, --udp or --serial (or --tap)");
    if (o.ring.rotates() && o.record.empty()) return fail("--ring needs --record FILE");
    if ((haveOn || haveAround) && o.incidents.empty())
        return fail("--around and --on need --incidents DIR");
    if (!o.traceAll.empty() && !o.traceCmd.empty()) {
        return fail("--trace-all and --trace-cmd cannot run together: one trace at a time");
    }
    return -1;
}

int runDump(const DumpOptions& o) {
    const bool isLive = o.live.kind != LinkType::None;
    const std::string inputName = o.file.empty() ? "standard input" : o.file;
    std::FILE* in = stdin;
    if (!isLive && !o.file.empty()) {
        in = std::fopen(o.file.c_str(), "rb");
        if (!in) return fail("cannot read " + o.file + ": " + std::strerror(errno));
    }
    // From here on an interrupt ends the input: everything after it (traces, state, the last
    // line of output) is written as at the end of a file.
    const InterruptGuard interrupts(isLive ? -1 : ::fileno(in));
    // A trace file that cannot be opened is refused before any input is read (status 2); one
    // that fails later, a full disk, is an output that could not be written (status 1).
    // The probe stays open for the run: a FIFO's reader would take its close for the end.
    std::array<TraceFile, 2> probes;
    for (size_t t = 0; t < 2; ++t) {
        const std::string& trace = t == 0 ? o.traceAll : o.traceCmd;
        if (!trace.empty() && !probes[t].create(trace, false)) return fail(probes[t].error());
    }
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    DumpHost host;
    if (o.fixedMs) {
        host.fixed = true;
        host.fixedMs = *o.fixedMs;
    }
    Session session(host);
    session.setFixedTimeOfDay(o.fixedMs);
    Analyser& analyser = session.analyser();
    Output out;
    // The change log takes the frames' place on standard output.
    std::FILE* discard = o.changes ? std::fopen("/dev/null", "w") : nullptr;
    if (o.changes && !discard)
        return fail(std::string("cannot open /dev/null: ") + std::strerror(errno));
    Output discarded(discard ? discard : stdout);
    Printer printer(session, o.changes ? discarded : out, o.json);
    session.addListener(printer);
    FramesRecorder frames(host, o.fixedMs.has_value());
    session.addListener(frames);
    if (o.deadlineMicros) {
        analyser.setReplyDeadlineMicros(*o.deadlineMicros);
        frames.setDeadlineMicros(*o.deadlineMicros);
    }
    if (!o.dialect.empty()) {
        const bool automatic = o.dialect == "auto";
        analyser.setDialect(automatic ? Dialect::Sony : *parseDialect(o.dialect), automatic);
    }
    if (o.envelope == "ip") analyser.setEnvelope(StreamSorter::Envelope::Ip);
    if (o.envelope == "auto") analyser.setEnvelope(StreamSorter::Envelope::Auto);
    DialectNotice dialectNotice(analyser);
    if (analyser.dialectAutomatic()) session.addListener(dialectNotice);
    if (o.trigger) {
        // The dialog's fields as typed, the length padded the way its mask pads it.
        const auto& t = *o.trigger;
        analyser.setTriggerFields(t[0], t[1], std::string(3 - t[2].size(), '0') + t[2]);
        analyser.setTrigger();
    }
    if (!o.traceAll.empty()) {
        analyser.setTraceAllPath(o.traceAll);
        analyser.tall();
    }
    if (!o.traceCmd.empty()) {
        analyser.setTraceCmdPath(o.traceCmd);
        analyser.tcmd();
        if (!analyser.commandTraceOn()) return 1;  // its first line failed, said on stderr
    }
    const std::string linkLabel = !o.linkName.empty() ? o.linkName
                                  : isLive            ? liveLinkName(o.live)
                                  : o.file.empty()    ? std::string("stdin")
                                                      : o.file.substr(o.file.rfind('/') + 1);
    CaptureFigures captures;
    LinkEvents events(session);
    std::unique_ptr<IncidentRecorder> incidents;
    std::unique_ptr<ChangeLog> changes;
    if (!o.incidents.empty()) {
        // A missing folder is made (one level); anything else that is not one is refused.
        if (::mkdir(o.incidents.c_str(), 0777) != 0 && errno != EEXIST)
            return fail("cannot make " + o.incidents + ": " + std::strerror(errno));
        struct stat info {};
        if (::stat(o.incidents.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            ::access(o.incidents.c_str(), W_OK) != 0)
            return fail("--incidents needs a folder it can write into, not '" + o.incidents + "'");
        captures.incidentFolder = o.incidents;
        incidents = std::make_unique<IncidentRecorder>(o.incidents, o.aroundUs, o.incidentReasons,
                                                       linkLabel, captures);
        events.add(*incidents);
    }
    if (o.changes) {
        changes = std::make_unique<ChangeLog>(session, out, o.json);
        events.add(*changes);
    }
    if (incidents || changes) session.addListener(events);
    std::unique_ptr<MetricsServer> metrics;
    if (!o.metrics.empty()) {
        std::string error;
        const std::string link = o.linkName.empty() ? liveLinkName(o.live) : o.linkName;
        metrics = MetricsServer::serve(session, o.metrics, link, "kt1dump", error);
        if (!metrics) return fail(error);
        metrics->showCaptures(&captures);
    }
    if (!o.record.empty()) {
        std::string error;
        if (!session.startRecording(o.record, liveLinkName(o.live), error, o.ring))
            return fail(error);
    }
    // A recording that the disk refuses stops; the monitor goes on.
    auto lastFlush = std::chrono::steady_clock::now();
    auto flushRecording = [&](bool now) {
        if (!session.recording()) return;
        const auto at = std::chrono::steady_clock::now();
        if (!now && at - lastFlush < std::chrono::seconds(1)) return;
        lastFlush = at;
        std::string error;
        if (session.flushRecording(error)) return;
        captures.recordingStopped = true;
        std::fprintf(stderr, "kt1dump: recording stopped: %s; decoding goes on\n", error.c_str());
    };
    const int messagesAtStart = host.messages;
    auto openFrames = [&](const std::string& link) {
        std::string error;
        if (!o.framesPath.empty() && !frames.open(o.framesPath, link, error)) return fail(error);
        return 0;
    };

    std::string early;
    std::string captureError;
    if (isLive) {
        if (const int status = openFrames(liveLinkName(o.live)); status != 0) return status;
        // Serial reads pass the parity-marking decoder (and a tap's two the merger) on their
        // way in, each read with its stamp, so reply times can be measured.
        const bool tap = o.live.kind == LinkType::Tap;
        // A quiet link still brings the metrics up to date.
        std::function<void()> quiet = [&] {
            if (metrics) metrics->quiet();
            flushRecording(false);
        };
        auto feed = [&](const LiveRead& r) {
            const size_t step = o.chunk ? o.chunk : r.n;
            for (size_t at = 0; at < r.n; at += step) {
                const size_t n = std::min(step, r.n - at);
                if (tap) {
                    session.tapRead(r.source, r.bytes + at, n, r.stamp, r.parityMarked,
                                    r.moreInRound || at + n < r.n);
                } else {
                    session.interfaceRead(r.bytes + at, n, r.stamp, r.parityMarked);
                }
            }
            session.draw();
            flushRecording(false);
            out.flush();
            frames.flush();
            return out.ok();
        };
        std::function<void()> opened;
        bool everOpened = false;
        if (metrics) {
            opened = [&] {
                everOpened = true;
                metrics->linkOpened();
            };
        } else {
            opened = [&] { everOpened = true; };
        }
        // With metrics served, a link that closes or cannot be reached is tried again: the
        // monitor stays up and shows the link down, rather than going away with it.
        const bool retry = metrics && o.live.kind != LinkType::Udp;
        const Stopwatch run;
        LiveInput attempt = o.live;
        std::string firstError;
        uint64_t strangers = 0;
        std::string lastStranger;
        for (;;) {
            const LiveEnd end = runLive(attempt, feed, quiet, opened);
            session.endOfInput();
            const std::string why = !end.error.empty() ? end.error : end.early;
            if (firstError.empty()) firstError = end.error;
            // Without --seconds a link that closes ends the run; one that fails (a reset) does
            // not end it properly. A monitor that tries again keeps only a time limit's word.
            if (early.empty() && !end.early.empty() && (o.live.seconds > 0 || !retry))
                early = end.early;
            strangers += end.strangers;
            if (!end.lastStranger.empty()) lastStranger = end.lastStranger;
            const double left = o.live.seconds - run.seconds();
            if (!retry || !out.ok() || InterruptGuard::interrupted() ||
                (o.live.seconds > 0 && left <= 0) || (why.empty() && o.live.seconds > 0))
                break;
            metrics->linkDown();
            std::fprintf(stderr, "kt1dump: %s; trying again in %d s\n",
                         why.empty() ? (liveLinkName(o.live) + " ended").c_str() : why.c_str(),
                         kRetrySeconds);
            const double pause =
                o.live.seconds > 0 ? std::min<double>(kRetrySeconds, left) : kRetrySeconds;
            for (const Stopwatch waited;
                 waited.seconds() < pause && !InterruptGuard::interrupted();)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (InterruptGuard::interrupted()) break;
            if (o.live.seconds > 0) {
                attempt.seconds = o.live.seconds - run.seconds();
                if (attempt.seconds <= 0) break;
            }
        }
        if (metrics) metrics->linkDown();
        if (!everOpened && !firstError.empty()) return fail(firstError);
        if (!everOpened || (retry && o.live.seconds <= 0)) early.clear();
        if (strangers > 0) {
            std::fprintf(stderr,
                         "kt1dump: %llu datagrams from other senders than %s dropped (the last "
                         "from %s)\n",
                         static_cast<unsigned long long>(strangers), o.live.fromText().c_str(),
                         lastStranger.c_str());
        }
    } else {
        CaptureReader reader(in);
        CaptureBlock block;
        bool have = reader.next(block);
        const std::string link = reader.linkName().empty()
                                     ? (o.file.empty() ? "standard input" : "file " + o.file)
                                     : reader.linkName();
        if (const int status = openFrames(link); status != 0) return status;
        session.beginReplay(reader.linkName());
        for (; have && out.ok(); have = reader.next(block)) session.replayBlock(block, o.chunk);
        if (out.ok()) {
            session.endReplay();
            session.endOfInput();
        }
        if (in != stdin) std::fclose(in);
        if (!reader.readError().empty()) {
            return fail("cannot read " + inputName + ": " + reader.readError());
        }
        if (reader.truncated()) {
            std::fprintf(stderr,
                         "kt1dump: %s ends inside a block: decoded up to the last whole one\n",
                         inputName.c_str());
        }
        if (reader.foreignBlocks() > 0) {
            std::fprintf(stderr, "kt1dump: %zu blocks of %s are not of a 9-pin link: left out\n",
                         reader.foreignBlocks(), inputName.c_str());
        }
        if (!reader.error().empty()) {
            captureError = inputName + ": " + reader.error();
        } else if (reader.unreadablePackets() > 0) {
            captureError = inputName + ": " + std::to_string(reader.unreadablePackets()) +
                           " packet blocks cannot be read whole (no interface declared for them, "
                           "or longer than their block): left out";
        }
    }
    const bool framesWritten = frames.close();
    flushRecording(true);
    session.stopRecording();
    if (incidents || changes) events.ended();

    printer.inputEnded();
    // Traces end with the input: Trace All writes its dump (unless the eighth missing reply
    // in a row already did), the command trace closes its file.
    if (analyser.traceAllOn()) analyser.tall();
    if (analyser.commandTraceOn()) analyser.tcmd();

    if (analyser.sorter().switches() > 0) {
        std::fprintf(stderr, "kt1dump: %s changes between 9-pin and VDCP framing: %llu\n",
                     inputName.c_str(),
                     static_cast<unsigned long long>(analyser.sorter().switches()));
    }
    if (analyser.vdcpMessages() > 0 && analyser.unfitBytes() > 0) {
        std::fprintf(stderr, "kt1dump: %llu bytes of %s fit neither VDCP nor 9-pin framing\n",
                     static_cast<unsigned long long>(analyser.unfitBytes()), inputName.c_str());
    }
    if (analyser.longExtendedFrames() > 0) {
        std::fprintf(stderr,
                     "kt1dump: %llu extended frames of %s carry more than 15 data bytes; "
                     "skipped\n",
                     static_cast<unsigned long long>(analyser.longExtendedFrames()),
                     inputName.c_str());
    }
    if (o.state) {
        std::string state = printer.stateWithTotals();
        // Said only when asked for, so that the default's output stays as it was.
        if (!o.dialect.empty() || !o.envelope.empty() || analyser.vdcpMessages() > 0 ||
            analyser.sorter().switches() > 0) {
            state.pop_back();
            state += ",\"dialect\":\"";
            state += analyser.sorter().vdcp() ? "vdcp" : dialectName(analyser.dialect());
            state += "\",\"vdcp_messages\":" + std::to_string(analyser.vdcpMessages());
            if (analyser.vdcpMessages() > 0)
                state += ",\"vdcp_no_reply\":" + std::to_string(analyser.vdcpNoReply());
            state += ",\"unfit_bytes\":" + std::to_string(analyser.unfitBytes());
            // Only a stream that changed its framing has the key: the others' state stays as it
            // was.
            if (analyser.sorter().switches() > 0)
                state += ",\"framing_switches\":" + std::to_string(analyser.sorter().switches());
            state += "}";
        }
        out.line(state);
    }
    out.flush();
    int status = 0;
    if (!out.ok()) {
        std::fprintf(stderr, "kt1dump: %s\n", out.error().c_str());
        status = 1;
    }
    if (host.messages > messagesAtStart) status = 1;  // a trace file failed; said on stderr
    // A recording or the incident captures stopped on the way (said when it happened).
    if (captures.recordingStopped || captures.incidentsStopped) status = 1;
    if (!early.empty()) {
        std::fprintf(stderr, "kt1dump: %s\n", early.c_str());
        status = 1;
    }
    if (!framesWritten) {
        std::fprintf(stderr, "kt1dump: cannot write %s: %s\n", o.framesPath.c_str(),
                     frames.failureReason().c_str());
        status = 1;
    }
    if (!captureError.empty()) {
        std::fprintf(stderr, "kt1dump: %s\n", captureError.c_str());
        status = 2;  // damaged input: what came before it was decoded
    }
    return status;
}

}  // namespace kt1
