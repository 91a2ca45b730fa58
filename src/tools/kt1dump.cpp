// kt1dump: decodes raw link bytes (a capture file or standard input) with the analyser's
// engine and prints what it sees, as text or JSON lines, and optionally the final state.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "docs/vocabulary_listing.h"
#include "engine/app/analyser.h"
#include "engine/capture/frame_blocks.h"
#include "engine/capture/pcapng.h"
#include "engine/health/line_intake.h"
#include "engine/protocol/wall_clock.h"
#include "engine/trace/trace_files.h"
#include "tools/dump_live.h"
#include "tools/dump_printer.h"

#ifndef KT1_VERSION
#define KT1_VERSION "unknown"
#endif

namespace {

using namespace kt1;

constexpr size_t kMaxChunk = 1 << 20;

constexpr const char* kUsage =
    "usage: kt1dump [--json] [--state] [--time HH:MM:SS.mmm] [--chunk N]\n"
    "               [--trace-all FILE] [--trace-cmd FILE] [--trigger CMD1,CMD2,LENGTH]\n"
    "               [--pcapng-frames OUT]\n"
    "               [FILE | --tcp HOST:PORT | --udp PORT | --serial DEVICE | --tap DEV1,DEV2]\n"
    "               [--seconds N]\n"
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
    "  --vocabulary  print every command, reply and extension named, with codes\n"
    "  --help, --version\n"
    "Live, instead of FILE (each ends after --seconds N, or when the source closes):\n"
    "  --tcp HOST:PORT          connect to an analyser interface over TCP\n"
    "  --udp PORT [--from HOST] [--bind ADDR]\n"
    "                           datagrams from HOST only (127.0.0.1), on ADDR (127.0.0.1)\n"
    "  --serial DEVICE          a serial port at 38400 baud, 8 data bits, odd parity\n"
    "  --tap DEV1,DEV2          two plain serial receivers on the link's wire pairs: the\n"
    "                           controller's transmit, then the machine's (docs/tap.md)\n"
    "Bytes still waiting for the rest of a frame when the input ends are reported as pending.\n"
    "Exit status:\n"
    "  0  all input was read and all output written\n"
    "  1  output could not be written (a full disk, a trace file), or a live link ended\n"
    "     before --seconds; one line on standard error says why\n"
    "  2  a bad option, or an input that cannot be read or connected to (trace files\n"
    "     included); one line on standard error says why\n";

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
        case LiveInput::Kind::Tcp:
            return "tcp " + live.host + ":" + std::to_string(live.port);
        case LiveInput::Kind::Udp:
            return "udp " + live.from + " to " + live.bind + ":" + std::to_string(live.port);
        case LiveInput::Kind::Serial:
            return live.device;
        case LiveInput::Kind::Tap:
            return "tap " + live.device + " and " + live.device2;
        default:
            return {};
    }
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kt1dump: %s\n", message.c_str());
    return 2;
}

bool parseCount(const char* text, size_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > kMaxChunk) return false;
        value = value * 10 + static_cast<size_t>(*p - '0');
    }
    return value > 0 && value <= kMaxChunk;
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

}  // namespace

int main(int argc, char** argv) {
    bool json = false, state = false;
    size_t chunk = 0;
    DumpHost host;
    std::string file;
    bool haveFile = false;
    LiveInput live;
    std::string liveError;
    std::string traceAll, traceCmd, framesPath;
    std::array<std::string, 3> triggerFields;
    bool haveTrigger = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--state") {
            state = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (arg == "--version") {
            std::fputs("kt1dump " KT1_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (arg == "--vocabulary") {
            std::fputs(vocabularyListing().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (arg == "--trace-all" || arg == "--trace-cmd" || arg == "--trigger" ||
                   arg == "--pcapng-frames") {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--pcapng-frames") {
                framesPath = value;
            } else if (arg == "--trace-all") {
                traceAll = value;
            } else if (arg == "--trace-cmd") {
                traceCmd = value;
            } else {
                if (!parseTrigger(value, triggerFields)) {
                    return fail(
                        "--trigger takes CMD1,CMD2,LENGTH (two hexadecimal digits each "
                        "and a number of 0 to 999), not '" +
                        value + "'");
                }
                haveTrigger = true;
            }
        } else if (arg == "--time" || arg == "--chunk") {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--time") {
                if (!parseTimeOfDay(value, host.fixedMs)) {
                    return fail("--time takes HH:MM:SS.mmm, not '" + value + "'");
                }
                host.fixed = true;
            } else if (!parseCount(value.c_str(), chunk)) {
                return fail("--chunk takes a whole number of bytes from 1 to 1048576, not '" +
                            value + "'");
            }
        } else if (const int taken = takeLiveOption(argc, argv, i, live, liveError); taken != 0) {
            if (taken < 0) return fail(liveError);
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            return fail("unknown option '" + arg + "' (see --help)");
        } else if (haveFile) {
            return fail("only one input file may be named");
        } else {
            file = arg;
            haveFile = true;
        }
    }

    const bool isLive = live.kind != LiveInput::Kind::None;
    if (isLive && haveFile) return fail("a file and a live input cannot be read together");
    if (!isLive && live.seconds > 0)
        return fail("--seconds needs --tcp, --udp or --serial (or --tap)");
    if (!traceAll.empty() && !traceCmd.empty()) {
        return fail("--trace-all and --trace-cmd cannot run together: one trace at a time");
    }

    const std::string inputName = haveFile && file != "-" ? file : "standard input";
    std::FILE* in = stdin;
    if (!isLive && haveFile && file != "-") {
        in = std::fopen(file.c_str(), "rb");
        if (!in) return fail("cannot read " + file + ": " + std::strerror(errno));
    }
    if (!traceAll.empty()) {
        // Trace All writes its file only when it ends: find out now that it can be written.
        TraceFile probe;
        if (!probe.create(traceAll)) return fail(probe.error());
        probe.close();
    }
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    Analyser analyser(host);
    Output out;
    Printer printer(analyser, out, json);
    analyser.setObserver(&printer);
    if (haveTrigger) {
        // The dialog's fields as typed, the length padded the way its mask pads it.
        analyser.setTriggerFields(triggerFields[0], triggerFields[1], analyser.trigger().pretrace,
                                  std::string(3 - triggerFields[2].size(), '0') + triggerFields[2]);
        analyser.SetTrigger1Click();
    }
    if (!traceAll.empty()) {
        analyser.setTraceAllPath(traceAll);
        analyser.tall();
    }
    if (!traceCmd.empty()) {
        analyser.setTraceCmdPath(traceCmd);
        analyser.tcmd();
        if (!analyser.commandTraceOn()) return 2;  // the reason is already on stderr
    }
    const int messagesAtStart = host.messages;

    // --pcapng-frames: every frame as the analyser cuts it, one block each.
    CaptureWriter frames;
    FrameBlocks frameBlocks([&](const CaptureBlock& b) {
        frames.write(b.timeUs, b.bytes.data(), b.bytes.size(), b.direction, b.skipped);
    });
    auto openFrames = [&](const std::string& link) {
        std::string error;
        if (!framesPath.empty() && !frames.open(framesPath, link, error)) return fail(error);
        return 0;
    };
    // Bytes on their way into the analyser, for --pcapng-frames; without a time they take
    // the clock's.
    CaptureBlock timed;
    timed.hasTime = true;
    auto toFrames = [&](const uint8_t* bytes, size_t n, const std::optional<int64_t>& timeUs) {
        timed.timeUs = timeUs ? *timeUs : epochUsAt(host.wallClockMs());
        timed.bytes.assign(bytes, bytes + n);
        frameBlocks.receive(timed);
    };
    // A block's time stamps its bytes, for the clock and for reply timing.
    auto feed = [&](const CaptureBlock& block) {
        host.captureMs.reset();
        if (block.hasTime) host.captureMs = localMsOfDay(block.timeUs);
        if (frames.isOpen()) {
            toFrames(block.bytes.data(), block.bytes.size(),
                     block.hasTime ? std::optional<int64_t>(block.timeUs) : std::nullopt);
        }
        const size_t n = block.bytes.size();
        for (size_t at = 0; at < n; at += chunk ? chunk : n) {
            analyser.receive(block.bytes.data() + at, chunk ? std::min(chunk, n - at) : n,
                             block.hasTime ? block.timeUs : kNoStamp);
        }
    };

    std::string early;
    std::string captureError;
    if (isLive) {
        if (const int status = openFrames(liveLinkName(live)); status != 0) return status;
        // Serial reads pass the parity-marking decoder (and a tap's two the merger) on their
        // way in, each read with its stamp, so reply times can be measured.
        LineIntake intake(analyser, live.kind == LiveInput::Kind::Tap);
        if (frames.isOpen()) {
            intake.setCopy([&](const uint8_t* bytes, size_t n) { toFrames(bytes, n, {}); });
        }
        const LiveEnd end = runLive(live, [&](const LiveRead& r) {
            for (size_t at = 0; at < r.n; at += chunk ? chunk : r.n) {
                const size_t n = chunk ? std::min(chunk, r.n - at) : r.n;
                intake.read(r.source, r.bytes + at, n, r.stampMicros, r.parityMarked,
                            r.moreInRound || at + n < r.n);
            }
            out.flush();
            return out.ok();
        });
        intake.finish();
        if (!end.error.empty()) return fail(end.error);
        early = end.early;
    } else {
        CaptureReader reader(in);
        CaptureBlock block;
        bool have = reader.next(block);
        const std::string link = reader.linkName().empty()
                                     ? (haveFile && file != "-" ? "file " + file : "standard input")
                                     : reader.linkName();
        if (const int status = openFrames(link); status != 0) return status;
        // Raw bytes go in batches of --chunk across reads, as they would from a stream.
        std::vector<uint8_t> carry;
        const bool raw = reader.format() == CaptureReader::Format::Raw;
        for (; have && out.ok(); have = reader.next(block)) {
            if (raw && chunk) {
                carry.insert(carry.end(), block.bytes.begin(), block.bytes.end());
                const size_t whole = carry.size() / chunk * chunk;
                block.bytes.assign(carry.begin(), carry.begin() + static_cast<long>(whole));
                carry.erase(carry.begin(), carry.begin() + static_cast<long>(whole));
            }
            feed(block);
        }
        if (!carry.empty() && out.ok()) {
            block.bytes = carry;
            feed(block);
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
        if (!reader.error().empty()) captureError = inputName + ": " + reader.error();
    }
    if (frames.isOpen()) {
        frameBlocks.finish();
        frames.flush();
        frames.close();
    }

    printer.inputEnded();
    // Traces end with the input: Trace All writes its dump (unless the eighth missing reply
    // in a row already did), the command trace closes its file.
    if (analyser.traceAllOn()) analyser.tall();
    if (analyser.commandTraceOn()) analyser.tcmd();

    if (state) {
        out.line(printer.stateWithTotals());
    }
    out.flush();
    int status = 0;
    if (!out.ok()) {
        std::fprintf(stderr, "kt1dump: %s\n", out.error().c_str());
        status = 1;
    }
    if (host.messages > messagesAtStart) status = 1;  // a trace file failed; said on stderr
    if (!early.empty()) {
        std::fprintf(stderr, "kt1dump: %s\n", early.c_str());
        status = 1;
    }
    if (frames.failed()) {
        std::fprintf(stderr, "kt1dump: cannot write %s\n", framesPath.c_str());
        status = 1;
    }
    if (!captureError.empty()) {
        std::fprintf(stderr, "kt1dump: %s\n", captureError.c_str());
        status = 2;  // damaged input: what came before it was decoded
    }
    return status;
}
