#pragma once

#include <cstdint>
#include <string>

#include "engine/base/frame_modes.h"

namespace kt1 {

class FrameListener;

// What the trace controls may do: the two traces, their files and the trigger.
class TraceCommands {
  public:
    virtual ~TraceCommands() = default;
    // Trace All on or off: off dumps the ring to its file and opens it in the editor.
    virtual void toggleTraceAll() = 0;
    // The command trace on or off: on creates its file, off closes it and opens it.
    virtual void toggleCommandTrace() = 0;
    virtual void editTraceFileName() = 0;
    virtual void editTraceAll() = 0;
    virtual void editCommandTrace() = 0;
    virtual void editProtocolNotes() = 0;
    // Arms or disarms the trigger; setTrigger asks for its fields first.
    virtual void toggleTrigger() = 0;
    virtual void setTrigger() = 0;
    virtual void setTriggerFields(const std::string& cmd1, const std::string& cmd2,
                                  const std::string& tracelength) = 0;
};

// What the desktop's windows may do to the decoder besides the traces: one operation per thing
// a window does. Windows are handed this and the analyser's const view, never the analyser, so
// none can reach past these into the frame path. The settings are the session's store and
// controller mode has commands of its own.
class WindowCommands : public TraceCommands {
  public:
    // --- modes and listeners --------------------------------------------------------------
    virtual void setMode(FrameModes::Mode mode, bool on) = 0;
    virtual void addListener(FrameListener& listener) = 0;
    virtual void removeListener(FrameListener& listener) = 0;

    // --- tables ---------------------------------------------------------------------------
    virtual void clear() = 0;
    virtual void clearAll() = 0;
    virtual void nextTrackFormat() = 0;
    // Mouse held on the status grid: its legend shows until release, which empties the grid.
    virtual void holdLegend() = 0;
    virtual void releaseLegend() = 0;
    virtual void setReplyDeadlineMicros(int64_t micros) = 0;
};

}  // namespace kt1
