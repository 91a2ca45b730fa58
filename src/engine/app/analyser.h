#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/app/host.h"
#include "engine/app/settings.h"
#include "engine/control/controller.h"
#include "engine/link/dispatch.h"
#include "engine/link/frame.h"
#include "engine/link/frame_assembler.h"
#include "engine/link/transmit_buffer.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/service/data_window.h"
#include "engine/service/macro_lamps.h"
#include "engine/service/status_window.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"
#include "engine/trace/trace_files.h"
#include "engine/trace/trace_ring.h"
#include "engine/trace/trigger.h"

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
    // the table it entered and its name after that step.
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
// bytes, windows and tools read its tables and texts, buttons call its actions. Every call
// runs to completion, as on one thread.
class Analyser : private FrameSink, private TableHooks {
  public:
    explicit Analyser(Host& host);
    // Closes a running command trace with every line written.
    ~Analyser() override;
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    // --- intake -------------------------------------------------------------------------
    // Every byte of a batch of any size is processed in order; nothing is discarded.
    void receive(const uint8_t* bytes, size_t n);
    void putrx(uint8_t byte) { assembler_.putrx(byte); }
    void parsenewin() { assembler_.parsenewin(*this); }
    void clearrx() { assembler_.clearrx(*this); }

    // --- tables -------------------------------------------------------------------------
    // Resets the three tables, the track-arm table, the status grid and the no-reply count.
    void clear();
    // The "c&Lear" button: the reset, then the unread bytes are discarded.
    void clearkeyClick();

    // --- settings -----------------------------------------------------------------------
    // Start-up: defaults, the file if there is one, the two repairs. An unreadable file is
    // reported and the defaults stand.
    void loadSettings(const std::string& path, int32_t designedTop, int32_t designedLeft);
    // Writes the record; a failure is reported with the system's reason. False on failure.
    bool saveSettings(const std::string& path);

    // --- traces -------------------------------------------------------------------------
    // Trace All on or off: off dumps the ring to its file and opens it in the editor.
    void tall() override;
    // The command trace on or off: on creates its file, off closes it and opens it.
    void tcmd();
    void maketraceall();
    // Opens the file chosen last in the editor; nothing before any was chosen.
    void editfname();
    void EditallClick();
    void editcmdClick();
    void editprotocol();
    const std::string& EditFileName() const { return editFileName_; }
    // The trigger's menu items; the dialog's fields are the trigger's texts.
    void Trigger1Click();
    void SetTrigger1Click();
    Trigger& trigger() { return trigger_; }
    const Trigger& trigger() const { return trigger_; }

    // The folder of the executable, with its trailing separator; traces go to its "temp".
    std::string ProgramFolder;
    // Where the two traces are written; empty means ProgramFolder + "temp/...".
    std::string traceAllPath;
    std::string traceCmdPath;
    std::string traceAllFile() const;
    std::string traceCmdFile() const;

    // --- state --------------------------------------------------------------------------
    const FrameTexts& texts() const { return texts_; }
    const Frame& currentFrame() const { return assembler_.currentFrame(); }
    const CommandTables& tables() const { return tables_; }
    const TrackArm& trackArm() const { return trackArm_; }
    TrackArm& trackArm() { return trackArm_; }
    const TraceRing& traceRing() const { return traceRing_; }
    const Settings& settings() const { return settings_; }
    Settings& settings() { return settings_; }
    Host& host() { return host_; }

    // --- vocabulary and the displays its decoders fill -----------------------------------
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
    DataWindow& dataWindow() { return dataWindow_; }
    const MacroLamps& macroLamps() const { return macroLamps_; }

    // Mouse held on the status grid: its legend shows until release, which empties the grid.
    void statgridMouseDown() { status_.statgridMouseDown(); }
    void statgridMouseUp() { status_.statgridMouseUp(); }

    // --- controller mode ----------------------------------------------------------------
    // The polling tick, the machine-control panel, the user keys and the macro keys, all
    // sending through the one transmit buffer. While the panel is shown (its window tells the
    // controller) every acknowledge asks for the status.
    Controller& controller() { return controller_; }
    const Controller& controller() const { return controller_; }
    TransmitBuffer& transmitBuffer() { return tx_; }
    void Timer1Timer() { controller_.Timer1Timer(); }

    // Shown state of the clip window: 20 82 is a DD35 command only while it is shown.
    bool dd35Shown = false;

    // The hidden error counter of skipped non-zero bytes; counts only while shown.
    bool aciaShown = false;
    int aciaErrors = 0;

    bool commandTraceOn() const override { return commandTraceOn_; }
    bool traceAllOn() const override { return traceAllOn_; }

    void setObserver(AnalyserObserver* observer) { observer_ = observer; }
    // Frames handled since start; views use it with the parts' own revisions.
    uint64_t framesHandled() const { return framesHandled_; }

  private:
    // FrameSink
    void parseinput(const Frame& frame) override;
    void skipped(uint8_t byte) override;

    void add2trace(std::string_view text);
    void checktrace();

    // Routes filled in by the vocabulary and the service windows.
    void updposition();
    void buildstat();
    void dd35Reply();
    void statgridinit();

    // TableHooks
    void nameFrame(int group) override;
    void tracecmd() override;
    void writeCommandTraceLine(const std::string& line) override;
    void gettime(std::string& out) const override;
    const std::string& positionText() const override { return position_.label(); }

    // Naming steps of the groups, run by the tables through nameFrame.
    void lastcmd1();
    void lastcmd9();
    void lastcmdD();
    // The acknowledge rule: status of 15 bytes from byte 0.
    void requestStatus();

    Host& host_;
    FrameAssembler assembler_;
    FrameTexts texts_;
    TraceRing traceRing_;
    CommandTables tables_;
    TrackArm trackArm_;
    Settings settings_;
    PositionDisplay position_;
    StatusDecoder status_;
    StatusWindow statusWindow_;
    DataWindow dataWindow_;
    MacroLamps macroLamps_;
    std::string tallyLabel_ = "tally";
    std::string mcnId_ = "McnId";

    bool commandTraceOn_ = false;
    bool traceAllOn_ = false;
    Trigger trigger_;
    TraceFile commandTraceFile_;
    std::string editFileName_;
    void reportTraceError(const std::string& error);

    AnalyserObserver* observer_ = nullptr;
    std::string unstampedLine_;
    std::string scratch_;
    uint64_t framesHandled_ = 0;

    // What controller mode reads from the analyser.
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
    Controller controller_{tx_, controlView_, host_};
};

}  // namespace kt1
