#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/frame.h"
#include "engine/base/read_stamp.h"

namespace kt1 {

// What a listener hears of a frame once the analyser has handled it completely.
struct HandledFrame {
    const Frame& frame;
    // The table it entered.
    TableId table;
    // Its decoded name as the table shows it (without the timecode the Last Command label
    // adds or the offset the command trace adds). Empty unless the listener wants texts.
    std::string_view decodedName;
};

// Hears what the session's analyser does, in the order it happens. Windows, the headless
// printer, timing views and recorders subscribe; the frame path never names any of them.
class FrameListener {
  public:
    virtual ~FrameListener() = default;
    // Whether it needs the texts of HandledFrame and the trace lines: making them costs, so
    // the analyser makes them only while a listener wants them.
    virtual bool wantsTexts() const { return false; }
    // Whether it hears frameHandled: one that reads the analyser's counts now and then need
    // not hear every frame.
    virtual bool wantsFrames() const { return true; }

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
    virtual void frameHandled(const HandledFrame& handled) { (void)handled; }
    // The assembler skipped or discarded a byte.
    virtual void byteSkipped(uint8_t byte) { (void)byte; }
    // A VDCP message cut out before the assembler, with its name.
    virtual void vdcpMessage(const uint8_t* bytes, size_t n, std::string_view name) {
        (void)bytes;
        (void)n;
        (void)name;
    }
};

}  // namespace kt1
