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

// One verdict of the probe.
struct ProbeCheck {
    std::string group;  // "identity", "command", "timing", "protocol"
    std::string name;
    bool passed = true;
    std::string detail;
};

// Reply times of one kind of reply, in milliseconds.
struct ProbeTiming {
    std::string kind;  // "74 04 LTC Time Data" ...
    std::vector<double> ms;
};

struct ProbeReport {
    std::string link;
    std::string type;       // named by the analyser
    std::string typeBytes;  // the reply's data
    std::string status;     // the 16 status bytes in hexadecimal
    std::string tally;
    double deadlineMs = 9.0;
    double uncertaintyMs = 1.0;
    std::vector<ProbeCheck> checks;
    std::vector<ProbeTiming> timings;
    bool allPassed() const;
};

// Runs the probe and writes its report (terminal or JSON on standard output, and the files
// asked for). 0 when every check passed, 1 when one failed, 2 when a file could not be
// written; `error` says why.
int runProbe(Exchanger& link, const ProbeOptions& options,
             const volatile std::sig_atomic_t& interrupted, std::string& error);

// The report's forms.
std::string probeText(const ProbeReport& report);
std::string probeJson(const ProbeReport& report);
std::string probeJunit(const ProbeReport& report);
std::string probeHtml(const ProbeReport& report);
// Text made safe for XML and HTML: & < > and " escaped.
std::string xml(const std::string& text);

}  // namespace kt1
