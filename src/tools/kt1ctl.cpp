// kt1ctl: drives a machine over a 9-pin link from the command line or a script, one command at
// a time as a controller does, and tests a machine's answers and their timing (probe).

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "serial/serial_setup.h"
#include "tools/ctl_commands.h"
#include "tools/ctl_discover.h"
#include "tools/ctl_exchange.h"
#include "tools/ctl_probe.h"
#include "tools/dump_live.h"
#include "tools/option_parser.h"

#ifndef KT1_VERSION
#define KT1_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: kt1ctl (--tcp HOST:PORT | --serial DEVICE) [--json] [--timeout MS]\n"
    "              [--wait-limit S] [--no-stop-on-exit] [--] COMMAND...\n"
    "       kt1ctl (--tcp HOST:PORT | --serial DEVICE) [options] --script FILE\n"
    "       kt1ctl (--tcp HOST:PORT | --serial DEVICE) probe [--allow-motion] [--allow-record]\n"
    "              [--polls N] [--json] [--junit FILE] [--html FILE]\n"
    "       kt1ctl (--tcp HOST:PORT | --serial DEVICE) discover [--allow-motion]\n"
    "              [--allow-record] [--json] [--html FILE]\n"
    "Drives a machine over its 9-pin link, one command at a time: the next command goes out\n"
    "after the answer or its time-out, and 20 ms after a Nak.\n"
    "  --tcp HOST:PORT    an analyser interface over TCP (it copies the link back)\n"
    "  --serial DEVICE    the machine's port at 38400 baud, 8 data bits, odd parity\n"
    "  --seconds N        connecting may take this long (default 5)\n"
    "  --json             one JSON object per answer (probe: the report as one object)\n"
    "  --script FILE      the commands of FILE, one a line (- reads standard input)\n"
    "  --timeout MS       an answer counts as missing after 10 to 5000 ms (default 200)\n"
    "  --wait-limit S     a wait fails after 1 to 3600 s (default 60)\n"
    "  --no-stop-on-exit  a run that ends early (a failed command, wait or expect, Ctrl+C,\n"
    "                     TERM, HUP) sends no Stop after a command that set the tape moving\n"
    "  --dialect D        the machine's command set: sony (default), odetics, amp or auto\n"
    "                     (auto reads the machine as sony; discover tells which it speaks)\n"
    "  --allow-motion     probe: transport, presets, jog and cue too; discover: every\n"
    "                     command once, each followed by a stop\n"
    "  --allow-record     probe and discover: record and edit commands too\n"
    "  --polls N          probe: each request timed 1 to 10000 times (default 20)\n"
    "  --junit FILE       probe: JUnit XML, one test case per check\n"
    "  --html FILE        probe: a page with the report and a reply-time chart;\n"
    "                     discover: the device sheet as a page\n"
    "  --help, --version\n"
    "  --                 ends the options: every word after it is a command\n";

constexpr const char* kExits =
    "Exit status:\n"
    "  0  every command got the answer it should (probe: every check passed)\n"
    "  1  the machine answered wrongly or not at all (probe: a check failed), an\n"
    "     interrupt, or an output or report that could not be written; one line on\n"
    "     standard error says which\n"
    "  2  a bad option, command, script or link, or a timecode the machine's frame rate\n"
    "     does not have; one line on standard error says why\n";

volatile std::sig_atomic_t gInterrupted = 0;

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "kt1ctl: %s\n", kt1::printable(line).c_str());
    return status;
}

void onSignal(int) {
    gInterrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kt1;
    LiveInput link;
    CtlRun run;
    ProbeOptions probe;
    DiscoverOptions discover;
    Dialect dialect = Dialect::Sony;
    std::string scriptPath;
    bool help = false;
    bool version = false;
    int timeoutMs = 200;
    std::vector<std::string> words;
    // A whole number from lowest to highest, stored times `scale`.
    auto number = [](const char* option, long long lowest, long long highest, const char* unit,
                     int& store, int scale) {
        return [=, &store](const std::string& v) {
            long long n = 0;
            if (!parseDecimal(v, lowest, highest, n)) {
                return std::string(option) + " takes " + std::to_string(lowest) + " to " +
                       std::to_string(highest) + unit + ", not '" + v + "'";
            }
            store = static_cast<int>(n * scale);
            return std::string();
        };
    };
    OptionParser parser;
    parser.negativeNumbersAreOperands();
    addLiveOptions(parser, link, true);
    parser.flag("--json", [&] { run.json = probe.json = true; })
        .flag("--no-stop-on-exit", [&] { run.stopOnExit = false; })
        .flag("--allow-motion", [&] { probe.allowMotion = true; })
        .flag("--allow-record", [&] { probe.allowRecord = true; })
        .flag("--help", [&] { help = true; })
        .flag("--version", [&] { version = true; })
        .value("--script",
               [&](const std::string& v) {
                   scriptPath = v;
                   return v.empty() ? std::string("--script takes a file") : std::string();
               })
        .value("--timeout", number("--timeout", 10, 5000, " ms", timeoutMs, 1))
        .value("--wait-limit", number("--wait-limit", 1, 3600, " s", run.waitLimitMs, 1000))
        .value("--polls", number("--polls", 1, 10000, "", probe.polls, 1))
        .value("--dialect",
               [&](const std::string& v) {
                   const auto d = parseDialect(v);
                   if (!d && v != "auto")
                       return "--dialect takes sony, odetics, amp or auto, not '" + v + "'";
                   dialect = d.value_or(Dialect::Sony);
                   return std::string();
               })
        .value("--junit",
               [&](const std::string& v) {
                   probe.junitPath = v;
                   return v.empty() ? std::string("--junit takes a file") : std::string();
               })
        .value("--html",
               [&](const std::string& v) {
                   probe.htmlPath = v;
                   return v.empty() ? std::string("--html takes a file") : std::string();
               })
        .operand([&](const std::string& v) {
            words.push_back(v);
            return std::string();
        });
    if (std::string e = parser.parse(argc, argv); !e.empty()) return fail(2, e);
    if (help) {
        std::printf("%s%s%s", kUsage, commandHelp().c_str(), kExits);
        return 0;
    }
    if (version) {
        std::printf("kt1ctl %s\n", KT1_VERSION);
        return 0;
    }

    const bool probing = !words.empty() && words[0] == "probe";
    const bool discovering = !words.empty() && words[0] == "discover";
    std::vector<CtlStep> steps;
    if (probing || discovering) {
        if (words.size() > 1)
            return fail(2, words[0] + " takes no commands; '" + words[1] + "' is left over");
        if (!scriptPath.empty()) return fail(2, words[0] + " takes no --script");
    } else if (!scriptPath.empty()) {
        if (!words.empty())
            return fail(2, "--script and commands on the command line exclude each other");
        std::stringstream text;
        if (scriptPath == "-") {
            text << std::cin.rdbuf();
        } else {
            std::ifstream file(scriptPath);
            if (!file) return fail(2, "cannot read the script " + scriptPath);
            text << file.rdbuf();
        }
        if (std::string e = parseScript(text.str(), steps); !e.empty())
            return fail(2, scriptPath + " " + e);
        run.script = true;
    } else {
        if (words.empty()) return fail(2, "no command (kt1ctl --help lists them)");
        if (std::string e = parseCommandLine(words, steps); !e.empty()) return fail(2, e);
    }
    if (link.kind == LinkType::None)
        return fail(2, "no link: give --tcp HOST:PORT or --serial DEVICE");

    std::string error;
    LinkPath path;
    const std::unique_ptr<LinkSource> source = openLiveLink(link, error);
    if (!source) return fail(2, error);
    // Every way to end the run from outside lets it leave the tape stopped; a reader of the
    // output that goes away makes a write error, not a silent end.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const bool serial = link.kind == LinkType::Serial;
    path.direct = serial;
    path.parityMarked = serial;
    // A pseudo-terminal (a simulator's, socat's, a network serial bridge's) hands a write over
    // whole: nothing paces its bytes at 38400 baud.
    path.paced = !(serial && isPseudoTerminal(source->descriptor()));
    path.precision = source->precision();
    int status = 0;
    {
        Exchanger exchanger(*source, path, timeoutMs);
        exchanger.setDialect(dialect);
        const std::string linkName =
            serial ? "serial " + link.device : "TCP " + link.host + ":" + std::to_string(link.port);
        if (discovering) {
            discover.allowMotion = probe.allowMotion;
            discover.allowRecord = probe.allowRecord;
            discover.json = probe.json;
            discover.htmlPath = probe.htmlPath;
            discover.linkName = linkName;
            status = runDiscover(exchanger, discover, gInterrupted, error);
            if (status != 0 || gInterrupted) stopOnTheWayOut(exchanger, run, false, error);
        } else if (probing) {
            probe.linkName = linkName;
            probe.stampUncertaintyMs = serial ? 1.0 : 12.0;
            status = runProbe(exchanger, probe, gInterrupted, error);
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                error = std::string("cannot write the output: ") + std::strerror(errno);
                status = 1;
            }
            if (status != 0 || gInterrupted) stopOnTheWayOut(exchanger, run, false, error);
        } else {
            status = runSteps(exchanger, steps, run, gInterrupted, error);
        }
    }
    if (status != 0 && !error.empty()) return fail(status, error);
    return status;
}
