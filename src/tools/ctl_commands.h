#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ctl_exchange.h"
#include "tools/ctl_words.h"

namespace kt1 {

struct CtlRun {
    bool json = false;
    bool stopOnExit = true;
    bool script = false;  // failures name a script line, not a command's place
    int waitLimitMs = 60'000;
    std::FILE* out = stdout;
};

// Runs the steps in order. 0 when every command got the answer it should, else 1 with the
// reason in `failure` (one line), or 2 when a timecode names a label the machine's frame rate
// does not have (then nothing was sent but the requests that ask the rate). An interrupt
// (INT, TERM, HUP) stops the run. Every way out but the end of the steps leaves the tape as
// stopOnTheWayOut does.
int runSteps(Exchanger& link, const std::vector<CtlStep>& steps, const CtlRun& run,
             const volatile std::sig_atomic_t& interrupted, std::string& failure);

// The one rule for a run that ends early (a failed command, wait or expect, an interrupt, an
// output that cannot be written, a probe that did not pass): when a command of this run set
// the tape moving and no Stop was acknowledged since, one Stop goes out, and nothing else.
// Not with --no-stop-on-exit, nor on a link that failed. `printLine`: the Stop's answer is
// printed as the commands' are; the failure line says what became of it either way.
void stopOnTheWayOut(Exchanger& link, const CtlRun& run, bool printLine, std::string& failure);

// Writes a report file whole, without waiting on a FIFO that nobody reads; false with the
// path and the system's reason in `error`.
bool writeReportFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace kt1
