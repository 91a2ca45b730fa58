// kt1dump: decodes raw link bytes (a capture file or standard input) with the analyser's
// engine and prints what it sees, as text or JSON lines, and optionally the final state.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "docs/vocabulary_listing.h"
#include "engine/app/analyser.h"
#include "engine/app/json_writer.h"
#include "engine/app/state_json.h"
#include "engine/link/hex.h"
#include "engine/protocol/wall_clock.h"
#include "tools/dump_live.h"

namespace {

using namespace kt1;

constexpr const char* kUsage =
    "usage: kt1dump [--json] [--state] [--time HH:MM:SS.mmm] [--chunk N]\n"
    "               [--trace-all FILE] [--trace-cmd FILE] [--trigger CMD1,CMD2,LENGTH]\n"
    "               [FILE | --tcp HOST:PORT | --udp PORT | --serial DEVICE] [--seconds N]\n"
    "       kt1dump --vocabulary\n"
    "Decodes raw 9-pin link bytes from FILE (or standard input when FILE is - or absent).\n"
    "  --json        one JSON object per frame and per skipped byte\n"
    "  --state       the tables and displays as one JSON object after the input ends\n"
    "  --time T      fix the wall clock at T for every stamp (reproducible output)\n"
    "  --chunk N     feed N bytes per batch (default: as read)\n"
    "  --trace-all F Trace All on for the whole input; its dump is written to F\n"
    "  --trace-cmd F the command trace on for the whole input, written to F\n"
    "  --trigger C1,C2,LEN  arm the trigger as \"Set Trigger\" would (e.g. 20,01,5)\n"
    "  --vocabulary  print every command, reply and extension named, with codes\n"
    "Live, instead of FILE (each ends after --seconds N, or when the source closes):\n"
    "  --tcp HOST:PORT          connect to an analyser interface over TCP\n"
    "  --udp PORT [--from HOST] [--bind ADDR]\n"
    "                           datagrams from HOST only (127.0.0.1), on ADDR (127.0.0.1)\n"
    "  --serial DEVICE          a serial port at 38400 baud, 8 data bits, odd parity\n";

class DumpHost : public Host {
  public:
    bool fixed = false;
    int64_t fixedMs = 0;

    int64_t wallClockMs() const override { return fixed ? fixedMs : clock_.msSinceMidnight(); }
    void showMessage(const std::string& text) override {
        std::fprintf(stderr, "kt1dump: %s\n", text.c_str());
    }

  private:
    LocalClock clock_;
};

class Printer : public AnalyserObserver {
  public:
    explicit Printer(bool json) : json_(json) { line_.reserve(512); }

    void traceLineAdded(std::string_view line) override {
        if (json_) return;
        if (inFrame_) {
            held_.emplace_back(line);
        } else {
            emit(line);
        }
    }
    void frameTraced(std::string_view line) override {
        inFrame_ = true;
        frameLine_.assign(line);
    }
    void frameHandled(std::string_view unstamped, TableId table, const std::string& name) override {
        inFrame_ = false;
        if (json_) {
            line_ = "{\"frame\": ";
            appendJsonString(line_, unstamped);
            line_ += ", \"table\": ";
            appendJsonString(line_, tableName(table));
            line_ += ", \"name\": ";
            appendJsonString(line_, name);
            line_ += "}";
            emit(line_);
        } else {
            line_ = frameLine_;
            line_ += "  ";
            line_ += name;
            emit(line_);
        }
        for (const auto& h : held_) emit(h);
        held_.clear();
    }
    void byteSkipped(uint8_t byte) override {
        if (!json_) return;
        line_ = "{\"skipped\": \"";
        appendHex2(line_, byte);
        line_ += "\"}";
        if (inFrame_) {
            held_.push_back(line_);
        } else {
            emit(line_);
        }
    }

  private:
    static void emit(std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }

    bool json_;
    bool inFrame_ = false;
    std::string frameLine_;
    std::string line_;
    std::vector<std::string> held_;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "kt1dump: %s\n", message.c_str());
    return 2;
}

bool parseCount(const char* text, size_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > 100000000) return false;
        value = value * 10 + static_cast<size_t>(*p - '0');
    }
    return value > 0;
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
    std::string traceAll, traceCmd;
    std::vector<std::string> triggerFields;
    bool haveTrigger = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--state") {
            state = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--vocabulary") {
            std::fputs(vocabularyListing().c_str(), stdout);
            return 0;
        } else if (arg == "--trace-all" || arg == "--trace-cmd" || arg == "--trigger") {
            if (i + 1 >= argc) return fail(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--trace-all") {
                traceAll = value;
            } else if (arg == "--trace-cmd") {
                traceCmd = value;
            } else {
                const size_t a = value.find(','), b = value.find(',', a + 1);
                if (a == std::string::npos || b == std::string::npos ||
                    value.find(',', b + 1) != std::string::npos) {
                    return fail("--trigger takes CMD1,CMD2,LENGTH, not '" + value + "'");
                }
                triggerFields = {value.substr(0, a), value.substr(a + 1, b - a - 1),
                                 value.substr(b + 1)};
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
                return fail("--chunk takes a whole number of bytes from 1, not '" + value + "'");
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
    if (!isLive && live.seconds > 0) return fail("--seconds needs --tcp, --udp or --serial");
    if (!traceAll.empty() && !traceCmd.empty()) {
        return fail("--trace-all and --trace-cmd cannot run together: one trace at a time");
    }
    if (haveTrigger) {
        const auto& t = triggerFields;
        auto fits = [](const std::string& f, size_t n, bool digitsOnly) {
            if (f.empty() || f.size() > n) return false;
            for (char c : f) {
                if (digitsOnly ? !std::isdigit(static_cast<unsigned char>(c))
                               : !std::isalnum(static_cast<unsigned char>(c))) {
                    return false;
                }
            }
            return true;
        };
        if (!fits(t[0], 2, false) || !fits(t[1], 2, false) || !fits(t[2], 3, true)) {
            return fail("--trigger takes two 2-character bytes and a length of up to 3 digits");
        }
    }

    std::FILE* in = stdin;
    if (!isLive && haveFile && file != "-") {
        in = std::fopen(file.c_str(), "rb");
        if (!in) return fail("cannot read " + file + ": " + std::strerror(errno));
    }
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    Analyser analyser(host);
    Printer printer(json);
    analyser.setObserver(&printer);
    if (haveTrigger) {
        // The dialog's fields as typed, padded the way its masks pad them.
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

    if (isLive) {
        const std::string error = runLive(live, [&](const uint8_t* bytes, size_t n) {
            for (size_t at = 0; at < n; at += chunk ? chunk : n) {
                analyser.receive(bytes + at, chunk ? std::min(chunk, n - at) : n);
            }
            std::fflush(stdout);
        });
        if (!error.empty()) return fail(error);
    }
    std::vector<uint8_t> buffer(chunk ? chunk : 65536);
    while (!isLive) {
        size_t n = 0;
        if (chunk) {
            // Fill a whole batch unless the input ends first.
            while (n < chunk) {
                const size_t got = std::fread(buffer.data() + n, 1, chunk - n, in);
                if (got == 0) break;
                n += got;
            }
        } else {
            n = std::fread(buffer.data(), 1, buffer.size(), in);
        }
        if (n == 0) break;
        analyser.receive(buffer.data(), n);
    }
    const bool readError = std::ferror(in) != 0;
    if (in != stdin) std::fclose(in);
    if (readError)
        return fail("error reading " + (haveFile ? file : std::string("standard input")));

    // Traces end with the input: Trace All writes its dump (unless the eighth missing reply
    // in a row already did), the command trace closes its file.
    if (analyser.traceAllOn()) analyser.tall();
    if (analyser.commandTraceOn()) analyser.tcmd();

    if (state) {
        const std::string s = stateJson(analyser);
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return 0;
}
