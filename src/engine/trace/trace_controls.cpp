#include "engine/trace/trace_controls.h"

namespace kt1 {

namespace {
constexpr const char* kTraceCmdHeader = "    Time      Position    Command/Status   Code";
}

std::string TraceControls::traceAllFile() const {
    return traceAllPath_.empty() ? programFolder_ + "temp/traceall.txt" : traceAllPath_;
}

std::string TraceControls::traceCmdFile() const {
    return traceCmdPath_.empty() ? programFolder_ + "temp/tracecmd.txt" : traceCmdPath_;
}

void TraceControls::setTriggerFields(const std::string& cmd1, const std::string& cmd2,
                                     const std::string& tracelength) {
    trigger_.setFields(cmd1, cmd2, tracelength);
}

void TraceControls::startTraceAll() {
    traceAllOn_ = true;
    if (commandTraceOn_) {
        commandTraceOn_ = false;
        if (!commandTraceFile_.close()) report(commandTraceFile_.error());
    }
    trigger_.traceStarted();
}

void TraceControls::maketraceall(const TraceRing& ring) {
    std::string error;
    if (traceAllPath_.empty() && !ensureFolder(programFolder_ + "temp", error)) {
        report(error);
        return;
    }
    editFileName_ = traceAllFile();
    if (!dumpTraceRing(ring, editFileName_, error, traceAllPath_.empty())) {
        report(error);
        return;
    }
    editfname();
}

void TraceControls::startCommandTrace() {
    traceAllOn_ = false;
    trigger_.traceStarted();
    std::string error;
    if (traceCmdPath_.empty() && !ensureFolder(programFolder_ + "temp", error)) {
        report(error);
        return;
    }
    editFileName_ = traceCmdFile();
    if (!commandTraceFile_.create(editFileName_, traceCmdPath_.empty()) ||
        !commandTraceFile_.writeLine(kTraceCmdHeader)) {
        report(commandTraceFile_.error());
        return;
    }
    commandTraceOn_ = true;
}

void TraceControls::closeCommandTrace() {
    if (!commandTraceFile_.close()) {
        report(commandTraceFile_.error());
        return;
    }
    editfname();
}

void TraceControls::writeCommandTraceLine(const std::string& line) {
    if (!commandTraceOn_) return;
    if (!commandTraceFile_.writeLine(line)) {
        // A file that failed is never written again: the trace goes off.
        commandTraceOn_ = false;
        report(commandTraceFile_.error());
    }
}

bool TraceControls::ringCheck(const Frame& frame, TraceRing& ring) {
    trigger_.ringCheck(frame, traceAllOn_, ring);
    return traceAllOn_ && trigger_.matches(frame);
}

bool TraceControls::gateOpen(const Frame& frame) {
    trigger_.gateCheck(frame);
    return trigger_.traceGate();
}

void TraceControls::editfname() {
    if (!editFileName_.empty()) host_.openInEditor(editFileName_);
}

void TraceControls::editAllTrace() {
    editFileName_ = programFolder_ + "temp/traceall.txt";
    editfname();
}

void TraceControls::editCommandTrace() {
    editFileName_ = programFolder_ + "temp/tracecmd.txt";
    editfname();
}

void TraceControls::editprotocol() {
    editFileName_ = programFolder_ + "s9prot.txt";
    editfname();
}

void TraceControls::toggleTrigger() {
    std::string error;
    if (!trigger_.toggleTrigger(error)) report(error);
}

void TraceControls::reloadTrigger() {
    std::string error;
    if (!trigger_.reloadTrigger(error)) report(error);
}

}  // namespace kt1
