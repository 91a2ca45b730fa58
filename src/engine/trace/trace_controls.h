#pragma once

#include <string>

#include "engine/base/frame.h"
#include "engine/base/host.h"
#include "engine/trace/trace_files.h"
#include "engine/trace/trace_ring.h"
#include "engine/trace/trigger.h"

namespace kt1 {

// The two traces' switches and files, the trigger and the file the editor opens last: what
// the trace buttons, the Tools menu and the trigger dialog change. The analyser calls it from
// the frame path; failures are reported through the host and leave the trace off.
class TraceControls {
  public:
    explicit TraceControls(Host& host) : host_(host) {}
    // Closes a running command trace with every line written.
    ~TraceControls() { commandTraceFile_.close(); }
    TraceControls(const TraceControls&) = delete;
    TraceControls& operator=(const TraceControls&) = delete;

    bool traceAllOn() const { return traceAllOn_; }
    bool commandTraceOn() const { return commandTraceOn_; }
    const Trigger& trigger() const { return trigger_; }
    const std::string& programFolder() const { return programFolder_; }
    std::string traceAllFile() const;
    std::string traceCmdFile() const;

    // The folder of the executable, with its trailing separator; traces go to its "temp".
    void setProgramFolder(const std::string& folder) { programFolder_ = folder; }
    // Where the two traces are written; empty means the program folder's "temp/...".
    void setTraceAllPath(const std::string& path) { traceAllPath_ = path; }
    void setTraceCmdPath(const std::string& path) { traceCmdPath_ = path; }
    // The fields of "Define Trace Parameters" as typed, padded the way its masks pad them.
    void setTriggerFields(const std::string& cmd1, const std::string& cmd2,
                          const std::string& tracelength);

    // Trace All on: a running command trace closes; the trigger's gate is set.
    void startTraceAll();
    // Trace All off; the caller drains the receive ring and then calls maketraceall.
    void stopTraceAll() { traceAllOn_ = false; }
    // Dumps the ring to the Trace All file and opens it in the editor.
    void maketraceall(const TraceRing& ring);
    // The command trace on: creates its file with the heading; Trace All goes off unwritten.
    void startCommandTrace();
    // The command trace off; the caller drains the receive ring and then calls
    // closeCommandTrace, which closes the file and opens it in the editor.
    void stopCommandTrace() { commandTraceOn_ = false; }
    void closeCommandTrace();

    // Opens the file chosen last in the editor; nothing before any was chosen.
    void editfname();
    void editAllTrace();
    void editCommandTrace();
    void editprotocol();
    // The trigger's menu items.
    void toggleTrigger();
    void reloadTrigger();

    // Per frame, before its line enters the ring: a trigger match restarts the ring while
    // Trace All runs. True when the match put a marker line into the ring.
    bool ringCheck(const Frame& frame, TraceRing& ring);
    // Per frame that goes to the command trace: whether the trigger lets it through.
    bool gateOpen(const Frame& frame);
    void countdown() { trigger_.countdown(); }
    // Appends one line to the command-trace file (when it runs), outside the trigger's gate.
    void writeCommandTraceLine(const std::string& line);

  private:
    void report(const std::string& error) { host_.showMessage(error); }

    Host& host_;
    bool traceAllOn_ = false;
    bool commandTraceOn_ = false;
    Trigger trigger_;
    TraceFile commandTraceFile_;
    std::string editFileName_;
    std::string programFolder_;
    std::string traceAllPath_;
    std::string traceCmdPath_;
};

}  // namespace kt1
