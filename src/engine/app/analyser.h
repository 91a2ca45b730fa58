#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/app/host.h"
#include "engine/app/settings.h"
#include "engine/app/shown_windows.h"
#include "engine/control/controller.h"
#include "engine/health/line_health.h"
#include "engine/link/dispatch.h"
#include "engine/link/frame.h"
#include "engine/link/frame_assembler.h"
#include "engine/link/transmit_buffer.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/service/data_window.h"
#include "engine/service/dd35_window.h"
#include "engine/service/macro_lamps.h"
#include "engine/service/service_output.h"
#include "engine/service/status_window.h"
#include "engine/service/xmega_window.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"
#include "engine/trace/trace_controls.h"
#include "engine/trace/trace_ring.h"

namespace kt1 {

// Watches the frame path from outside (the headless decoder prints what it sees).
class AnalyserObserver {
  public:
    virtual ~AnalyserObserver() = default;
    // A line other than a frame's own has entered the trace ring.
    virtual void traceLineAdded(std::string_view line) { (void)line; }
    // The current frame's stamped line has entered the trace ring.
    virtual void frameTraced(std::string_view line) { (void)line; }
    // A frame has been handled completely: its line as composed before the seconds stamp,
    // the table it entered and its decoded name as the table shows it (without the timecode
    // the Last Command label adds or the offset the command trace adds).
    virtual void frameHandled(std::string_view unstampedLine, TableId table,
                              const std::string& decodedName) {
        (void)unstampedLine;
        (void)table;
        (void)decodedName;
    }
    // The assembler skipped or discarded a byte.
    virtual void byteSkipped(uint8_t byte) { (void)byte; }
};

// The analyser's whole state and the one object the outside world talks to: links hand it
// bytes, windows read its parts through const accessors and change them through the named
// operations below. Every call runs to completion, as on one thread.
class Analyser : private FrameSink {
  public:
    explicit Analyser(Host& host);
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    // --- intake -------------------------------------------------------------------------
    // Every byte of a batch of any size is processed in order; nothing is discarded. The wall
    // clock is read once per batch and every frame of the batch carries that time (a host that
    // hands on bytes read earlier answers with the time they were read).
    void receive(const uint8_t* bytes, size_t n) { receive(bytes, n, kNoStamp); }
    // The same, with the time the batch was read (microseconds on a steady clock): reply
    // times, polling rhythm and timecode continuity are measured from these stamps.
    void receive(const uint8_t* bytes, size_t n, int64_t stampMicros);
    void putrx(uint8_t byte) {
        health_.noteBatch(1, kNoStamp);
        assembler_.putrx(byte);
    }
    // The receiver reported an error for this byte instead of delivering it: counted on the
    // ACIA counter and traced as a marked skipped byte.
    void lineError(uint8_t byte, LineError error);
    void parsenewin();
    void clearrx() { assembler_.clearrx(*this); }

    // --- tables -------------------------------------------------------------------------
    // Resets the three tables, the track-arm table, the status grid and the no-reply count.
    void clear();
    // The "c&Lear" button: the reset, then the unread bytes are discarded.
    void clearkeyClick();
    // The track-arm table's format button: the next format (or the one the panel shows).
    void tracksClick() { trackArm_.tracksClick(shownWindows_.machineControl()); }

    // --- settings -----------------------------------------------------------------------
    // Start-up: defaults, the file if there is one, the two repairs. An unreadable file is
    // reported and the defaults stand.
    void loadSettings(const std::string& path, int32_t designedTop, int32_t designedLeft);
    // Writes the record; a failure is reported with the system's reason. False on failure.
    bool saveSettings(const std::string& path);
    const Settings& settings() const { return settings_; }
    void setServerAddress(std::string_view address) { settings_.setServerAddress(address); }
    void setTcpPort(int32_t port) { settings_.setTcpPort(port); }
    void setSerialPort(int32_t port) { settings_.setSerialPort(port); }
    void setKt2(bool on) { settings_.setKt2(on); }
    void setWindowGeometry(int32_t top, int32_t left, int32_t width, int32_t height) {
        settings_.setGeometry(top, left, width, height);
    }

    // --- traces -------------------------------------------------------------------------
    const TraceControls& traces() const { return traces_; }
    bool traceAllOn() const { return traces_.traceAllOn(); }
    bool commandTraceOn() const { return traces_.commandTraceOn(); }
    const Trigger& trigger() const { return traces_.trigger(); }
    // Trace All on or off: off dumps the ring to its file and opens it in the editor.
    void tall();
    // The command trace on or off: on creates its file, off closes it and opens it.
    void tcmd();
    void editfname() { traces_.editfname(); }
    void EditallClick() { traces_.EditallClick(); }
    void editcmdClick() { traces_.editcmdClick(); }
    void editprotocol() { traces_.editprotocol(); }
    void Trigger1Click() { traces_.Trigger1Click(); }
    void SetTrigger1Click() { traces_.SetTrigger1Click(); }
    void setTriggerFields(const std::string& cmd1, const std::string& cmd2,
                          const std::string& pretrace, const std::string& tracelength) {
        traces_.setTriggerFields(cmd1, cmd2, pretrace, tracelength);
    }
    // Traces go to its "temp" folder; the user keys live in its "keydef".
    void setProgramFolder(const std::string& folder) {
        traces_.setProgramFolder(folder);
        controller_.keys().setPath(folder + "keydef");
    }
    void setTraceAllPath(const std::string& path) { traces_.setTraceAllPath(path); }
    void setTraceCmdPath(const std::string& path) { traces_.setTraceCmdPath(path); }

    // --- windows ------------------------------------------------------------------------
    const ShownWindows& shownWindows() const { return shownWindows_; }
    ShownWindows& shownWindows() { return shownWindows_; }
    // Mouse held on the status grid: its legend shows until release, which empties the grid.
    void statgridMouseDown() { status_.statgridMouseDown(); }
    void statgridMouseUp() { status_.statgridMouseUp(); }
    // What the data window asked last: the slot a memory reply fills and how many bytes.
    void setDataWindowRequest(int slot, int byteCount) {
        dataWindow_.currentSlot = slot;
        dataWindow_.replySlot = slot;
        dataWindow_.byteCount = byteCount;
    }

    // --- controller mode ----------------------------------------------------------------
    // The polling tick, the machine-control panel, the user keys and the macro keys, all
    // sending through the one transmit buffer. Their windows drive the controller through its
    // own named operations; it reads the analyser through ControlView and the windows' shown
    // state through shownWindows().
    Controller& controller() { return controller_; }
    const Controller& controller() const { return controller_; }
    // One tick of Timer1 (or, in "Video" mode, a falling CTS edge).
    void Timer1Timer() { controller_.Timer1Timer(); }
    // Frames sent from the host since start.
    uint64_t framesSent() const { return tx_.framesSent(); }

    // --- state --------------------------------------------------------------------------
    const FrameTexts& texts() const { return texts_; }
    const Frame& currentFrame() const { return assembler_.currentFrame(); }
    // The bytes received but not yet taken as a frame or skipped.
    const ReceiveRing& receiveRing() const { return assembler_.ring(); }
    const CommandTables& tables() const { return tables_; }
    const TrackArm& trackArm() const { return trackArm_; }
    const TraceRing& traceRing() const { return traceRing_; }
    // The status mirror, tally text, flags and the decoded status grid.
    const StatusDecoder& status() const { return status_; }
    // The large Position label and the drop-frame state of the last position.
    const PositionDisplay& position() const { return position_; }
    // The large tally label under "Last Tally".
    const std::string& tallyLabel() const { return tallyLabel_; }
    // Caption of the machine-type button.
    const std::string& mcnId() const { return mcnId_; }
    const StatusWindow& statusWindow() const { return statusWindow_; }
    const DataWindow& dataWindow() const { return dataWindow_; }
    const MacroLamps& macroLamps() const { return macroLamps_; }
    const XMegaWindow& xmegaWindow() const { return xmegaWindow_; }
    const Dd35Window& dd35Window() const { return dd35Window_; }
    // The service windows' controls change their own state; what they send and say goes
    // through serviceOutput().
    StatusWindow& statusWindow() { return statusWindow_; }
    DataWindow& dataWindow() { return dataWindow_; }
    XMegaWindow& xmegaWindow() { return xmegaWindow_; }
    Dd35Window& dd35Window() { return dd35Window_; }
    ServiceOutput& serviceOutput() { return serviceLink_; }
    // The clip window's "Set In" (in) and "Set Out": 64 A0 / 64 A1 with the machine-control
    // panel's timecode entry.
    void dd35SetPoint(bool in);
    // Skipped non-zero bytes while the ACIA counter is shown.
    int aciaErrors() const { return aciaErrors_; }
    // Frames handled since start; views use it with the parts' own revisions.
    uint64_t framesHandled() const { return framesHandled_; }

    // --- line health --------------------------------------------------------------------
    const LineHealth& health() const { return health_; }
    // Replies later than this are counted and traced as late.
    void setReplyDeadlineMicros(int64_t micros) { health_.timing().setDeadlineMicros(micros); }
    void setTimecodeRate(TimecodeRate rate) { health_.continuity().setRate(rate); }
    void resetHealth() {
        health_.timing().reset();
        health_.continuity().reset();
    }

    void setObserver(AnalyserObserver* observer) { observer_ = observer; }

  private:
    // FrameSink
    // The frame path: every accepted frame runs through these stages, in this order.
    void parseinput(const Frame& frame) override;
    void skipped(uint8_t byte) override;

    // Composes the frame's line, stamps it and enters it into the trace ring.
    void startFrame(const Frame& frame);
    // The command before this one got no reply: its line goes to the command trace.
    void noReply();
    // Names the frame into texts_.DecodedName; true for a command that acts on the machine
    // (requests are not).
    bool nameFrame(const Frame& frame);
    // What the frame changes besides the tables: positions, status, track arm, the reply
    // windows and lamps.
    void showOnDisplays(const Frame& frame);
    // After the table: the Last Command label and the command trace.
    void labelAndTrace(const Frame& frame, TableId table, bool actionCommand, TableEntry entry);
    void tracecmd(const Frame& frame);

    // Reply time and timecode continuity of the frame just handled (stamped input only).
    void healthStep(const Frame& frame);
    // A marked line (late reply, timecode fault) into the trace ring and the command trace.
    void markLine(std::string_view text);

    void add2trace(std::string_view text);
    // Sets the time the frames handled next are stamped with.
    void setBatchTime(int64_t ms);

    // The stamps of the current batch, made once per batch rather than per frame.
    struct BatchStamp {
        int64_t ms = -1;
        char seconds[6] = {};   // SS.mmm, the trace ring's stamp
        std::string timeOfDay;  // HH:MM:SS.mmm, the command trace's stamp
    };

    // The displays fed by showOnDisplays.
    void buildstat(const Frame& frame);
    void showReply(const Frame& frame);
    // The acknowledge rule: status of 15 bytes from byte 0.
    void requestStatus();
    void statgridinit();

    Host& host_;
    FrameAssembler assembler_;
    FrameTexts texts_;
    TraceRing traceRing_;
    TraceControls traces_;
    CommandTables tables_;
    TrackArm trackArm_;
    Settings settings_;
    ShownWindows shownWindows_;
    PositionDisplay position_;
    StatusDecoder status_;
    StatusWindow statusWindow_;
    DataWindow dataWindow_;
    MacroLamps macroLamps_;
    XMegaWindow xmegaWindow_;
    Dd35Window dd35Window_;

    std::string tallyLabel_ = "tally";
    std::string mcnId_ = "McnId";
    int aciaErrors_ = 0;
    LineHealth health_;
    std::string healthName_;

    AnalyserObserver* observer_ = nullptr;
    BatchStamp stamp_;
    std::string unstampedLine_;
    std::string observedName_;
    std::string scratch_;
    uint64_t framesHandled_ = 0;

    // What controller mode reads from the analyser, and the little it changes there.
    class ControlView final : public ControlContext {
      public:
        explicit ControlView(Analyser& a) : a_(a) {}
        bool linkChecked() const override;
        bool serialPortOpen() const override;
        bool awaitingReply() const override;
        int replyWait() const override;
        void replyWaitTick() override;
        int trackArmType() const override;
        void setTrackArmType(int value) override;
        const std::string& positionText() const override;
        bool dropFrame() const override;
        void statusRequested() override;

      private:
        Analyser& a_;
    };
    ControlView controlView_{*this};
    TransmitBuffer tx_{host_, controlView_};
    Controller controller_{tx_, controlView_, host_, shownWindows_};

    // The service windows' frames go through the transmit buffer; their messages to the user.
    class ServiceLink final : public ServiceOutput, public PollSeams {
      public:
        explicit ServiceLink(Analyser& a) : a_(a) {}
        void sendFrame(const uint8_t* bytes, size_t n) override;
        void showMessage(const std::string& text) override { a_.host_.showMessage(text); }
        // The polling tick's turns of the status, data and clip windows.
        bool statusWindowStep(TransmitBuffer& tx) override;
        bool dataWindowStep(TransmitBuffer& tx) override;
        bool dd35Step(TransmitBuffer& tx) override;

      private:
        Analyser& a_;
    };
    ServiceLink serviceLink_{*this};
};

}  // namespace kt1
