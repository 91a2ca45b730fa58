#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "tools/ctl_exchange.h"

namespace kt1 {

struct ProbeOptions {
    bool allowMotion = false;
    bool allowRecord = false;
    int polls = 20;
    bool json = false;
    std::string junitPath;
    std::string htmlPath;
    std::string linkName;
    // How far a reply time read on this link may be off: a serial port's reads return within
    // about a byte; an analyser interface hands its bytes over in batches.
    double stampUncertaintyMs = 1.0;
};

// One verdict of the probe. An error is a check that could not be judged (no answer, the
// link lost, the line at fault); a skip one that does not apply on this link.
struct ProbeCheck {
    enum class Verdict { Pass, Fail, Error, Skip };
    std::string group;  // "line", "identity", "command", "timing", "protocol", "probe"
    std::string name;   // unique in a report
    Verdict verdict = Verdict::Pass;
    std::string detail;
    double seconds = 0;  // how long the check took

    bool passed() const { return verdict == Verdict::Pass || verdict == Verdict::Skip; }
};

// Reply times of one kind of reply, in milliseconds.
struct ProbeTiming {
    std::string kind;  // "74 04 LTC Time Data" ...
    std::vector<double> ms;
};

struct ProbeReport {
    std::string link;
    std::string version;      // of kt1ctl
    std::string options;      // as the probe ran: motion, record, polls, time-out
    std::string started;      // UTC, ISO 8601
    double seconds = 0;       // the whole run
    std::string type;         // named by the analyser
    std::string typeBytes;    // the reply's data
    std::string status;       // the 16 status bytes in hexadecimal; empty when none came
    std::string statusWords;  // their set bits in the vocabulary's words
    std::string tally;
    // One line for the whole run when it tells more than the checks do: a machine that
    // never answered, a line that echoes, a link lost.
    std::string summary;
    double deadlineMs = 9.0;
    double uncertaintyMs = 1.0;
    std::string precision;  // how precise the reply times are on this path, in words
    std::vector<ProbeCheck> checks;
    std::vector<ProbeTiming> timings;
    bool allPassed() const;
    int count(ProbeCheck::Verdict verdict) const;
};

// Runs the probe and writes its report (terminal or JSON on standard output, and the files
// asked for), also when the link is lost on the way. 0 when every check passed, 1 when one
// failed, could not be judged or a report file could not be written; `error` says why.
int runProbe(Exchanger& link, const ProbeOptions& options,
             const volatile std::sig_atomic_t& interrupted, std::string& error);

// The report's forms.
std::string probeText(const ProbeReport& report);
std::string probeJson(const ProbeReport& report);
std::string probeJunit(const ProbeReport& report);
std::string probeHtml(const ProbeReport& report);
std::string verdictWord(ProbeCheck::Verdict verdict);  // "pass", "fail", "error", "skip"
// Text made safe for XML and HTML: & < > and " escaped.
std::string xml(const std::string& text);

}  // namespace kt1
