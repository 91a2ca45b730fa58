#include "engine/app/analyser.h"

// Where the tables meet the trace files and the trigger.

namespace kt1 {

namespace {
constexpr const char* kTraceCmdHeader = "    Time      Position    Command/Status   Code";
}

Analyser::~Analyser() {
    commandTraceFile_.close();
}

std::string Analyser::traceAllFile() const {
    return traceAllPath.empty() ? ProgramFolder + "temp/traceall.txt" : traceAllPath;
}

std::string Analyser::traceCmdFile() const {
    return traceCmdPath.empty() ? ProgramFolder + "temp/tracecmd.txt" : traceCmdPath;
}

void Analyser::reportTraceError(const std::string& error) {
    host_.showMessage(error);
}

void Analyser::tracecmd(const Frame& frame) {
    trigger_.gateCheck(frame);
    if (!trigger_.TraceGate) return;
    gettime(scratch_);
    scratch_ += "  ";
    scratch_ += position_.label();
    scratch_ += ' ';
    scratch_ += texts_.DecodedName;
    scratch_ += "  ";
    scratch_ += texts_.FrameLine;
    // The trace line replaces the frame line, so a missing reply to this command is reported
    // with its traced form.
    texts_.FrameLine.swap(scratch_);
    writeCommandTraceLine(texts_.FrameLine);
    trigger_.countdown();
}

void Analyser::writeCommandTraceLine(const std::string& line) {
    if (!commandTraceOn_) return;
    if (!commandTraceFile_.writeLine(line)) {
        // A file that failed is never written again: the trace goes off.
        commandTraceOn_ = false;
        reportTraceError(commandTraceFile_.error());
    }
}

void Analyser::tall() {
    if (!traceAllOn_) {
        traceAllOn_ = true;
        if (commandTraceOn_) {
            commandTraceOn_ = false;
            if (!commandTraceFile_.close()) reportTraceError(commandTraceFile_.error());
        }
        trigger_.traceStarted();
        add2trace("***** Trace Start *****");
        tables_.restartNoReplyRun();
        return;
    }
    traceAllOn_ = false;
    clearrx();
    maketraceall();
}

void Analyser::maketraceall() {
    std::string error;
    if (traceAllPath.empty() && !ensureFolder(ProgramFolder + "temp", error)) {
        reportTraceError(error);
        return;
    }
    editFileName_ = traceAllFile();
    if (!dumpTraceRing(traceRing_, editFileName_, error)) {
        reportTraceError(error);
        return;
    }
    editfname();
}

void Analyser::tcmd() {
    if (commandTraceOn_) {
        commandTraceOn_ = false;
        clearrx();
        if (!commandTraceFile_.close()) {
            reportTraceError(commandTraceFile_.error());
            return;
        }
        editfname();
        return;
    }
    traceAllOn_ = false;
    trigger_.traceStarted();
    std::string error;
    if (traceCmdPath.empty() && !ensureFolder(ProgramFolder + "temp", error)) {
        reportTraceError(error);
        return;
    }
    editFileName_ = traceCmdFile();
    if (!commandTraceFile_.create(editFileName_) || !commandTraceFile_.writeLine(kTraceCmdHeader)) {
        reportTraceError(commandTraceFile_.error());
        return;
    }
    commandTraceOn_ = true;
}

void Analyser::editfname() {
    if (!editFileName_.empty()) host_.openInEditor(editFileName_);
}

void Analyser::EditallClick() {
    editFileName_ = ProgramFolder + "temp/traceall.txt";
    editfname();
}

void Analyser::editcmdClick() {
    editFileName_ = ProgramFolder + "temp/tracecmd.txt";
    editfname();
}

void Analyser::editprotocol() {
    editFileName_ = ProgramFolder + "s9prot.txt";
    editfname();
}

void Analyser::Trigger1Click() {
    std::string error;
    if (!trigger_.Trigger1Click(error)) host_.showMessage(error);
}

void Analyser::SetTrigger1Click() {
    std::string error;
    if (!trigger_.SetTrigger1Click(error)) host_.showMessage(error);
}

}  // namespace kt1
