#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/frame_modes.h"
#include "engine/protocol/dialect.h"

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
// none can reach past these into the frame path.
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

    // --- sending --------------------------------------------------------------------------
    virtual void sendFrame(const uint8_t* bytes, size_t n) = 0;
    // The clip window's "Set In" (in) and "Set Out".
    virtual void dd35SetPoint(bool in) = 0;

    // --- settings -------------------------------------------------------------------------
    virtual void setProgramFolder(const std::string& folder) = 0;
    virtual void loadSettings(const std::string& path, int32_t designedTop,
                              int32_t designedLeft) = 0;
    virtual bool saveSettings(const std::string& path) = 0;
    virtual void setServerAddress(std::string_view address) = 0;
    virtual void setTcpPort(int32_t port) = 0;
    virtual void setRunLink(std::string_view address, int32_t port) = 0;
    virtual void setSerialPort(int32_t port) = 0;
    virtual void setKt2(bool on) = 0;
    virtual void setSavedDialect(Dialect dialect) = 0;
    virtual void setWindowGeometry(int32_t top, int32_t left, int32_t width, int32_t height) = 0;
};

}  // namespace kt1
