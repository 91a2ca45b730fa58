#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/exchange.h"
#include "engine/base/frame.h"
#include "engine/base/frame_event.h"
#include "engine/base/frame_verdict.h"
#include "engine/base/line_error.h"
#include "engine/base/read_stamp.h"

namespace kt1 {

// Hears what the session's analyser does, in the order it happens. Windows, the headless
// printer, timing views and recorders subscribe; the frame path never names any of them.
//
// The life of a listener: reset() when the analyser starts afresh (a cleared
// session, a new replay), then one call per event in the link's order (a frame, an exchange,
// a skipped byte, a line error), draw() at the refresher's pace (the desktop's view timer,
// kt1dump's live runs; never inside the frame path) and finish() once the input has ended,
// after the last exchange. What a call hands over lives for that call only: keep a copy.
class FrameListener {
  public:
    virtual ~FrameListener() = default;
    // Whether it needs the texts of HandledFrame and the trace lines: making them costs, so
    // the analyser makes them only while a listener wants them.
    virtual bool wantsTexts() const { return false; }
    // Whether it hears frameHandled: one that reads the analyser's counts now and then need
    // not hear every frame.
    virtual bool wantsFrames() const { return true; }
    // Whether it hears frameJudged: most listeners ignore verdicts, and a call per frame to
    // each of them is a measurable share of a capture's decoding. Asked once, at attach.
    virtual bool wantsVerdicts() const { return false; }

    // Bytes about to enter the analyser, with the time they were read (live or replayed).
    virtual void bytesIn(const uint8_t* bytes, size_t n, const ReadStamp& stamp) {
        (void)bytes;
        (void)n;
        (void)stamp;
    }
    // A line other than a frame's own has entered the trace ring.
    virtual void traceLineAdded(std::string_view line) { (void)line; }
    // The current frame has entered the trace ring with the seconds of its stamp (" SS.mmm"
    // as the ring shows them; the ring's line is made from both by appendStampedFrameLine).
    // Only while a listener wants texts.
    virtual void frameTraced(const Frame& frame, const char (&seconds)[6]) {
        (void)frame;
        (void)seconds;
    }
    virtual void frameHandled(const FrameEvent& frame) { (void)frame; }
    // What line health made of the frame just handled: the rules a command broke, a position's
    // timecode fault. Every frame that frameHandled told of has one, after the lines that mark
    // it and before the exchange its arrival answered. Only for a listener that wants verdicts.
    virtual void frameJudged(const FrameEvent& frame, const FrameVerdict& verdict) {
        (void)frame;
        (void)verdict;
    }
    // A command has its answer, or is known to have none. For a reply it follows the reply's
    // frameHandled; a NoReply comes before the next command's frame (or at finish).
    virtual void exchange(const Exchange& exchange) { (void)exchange; }
    // The assembler skipped or discarded a byte that came at `time`.
    virtual void byteSkipped(uint8_t byte, const ByteTime& time) {
        (void)byte;
        (void)time;
    }
    // The receiver marked a byte as bad instead of delivering it.
    virtual void lineError(uint8_t byte, LineError error) {
        (void)byte;
        (void)error;
    }
    // A VDCP message cut out before the assembler, with its name and times. For an answer
    // the exchange it closes follows it, as for a reply.
    virtual void vdcpMessage(const VdcpEvent& message) { (void)message; }
    virtual void reset() {}
    virtual void draw() {}
    virtual void finish() {}
};

}  // namespace kt1
