#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/frame_listener.h"
#include "engine/base/frame_modes.h"
#include "engine/base/host.h"
#include "engine/base/line_error.h"
#include "engine/base/read_stamp.h"
#include "engine/link/exchanges.h"
#include "engine/link/frame_assembler.h"
#include "engine/link/stream_sorter.h"
#include "engine/link/vdcp_exchanges.h"
#include "engine/protocol/dialect.h"
#include "engine/tables/frame_counts.h"

namespace kt1 {

class CommandTables;
class ControlContext;
class LineHealth;
class PositionDisplay;
class StatusDecoder;
class TraceControls;
class TraceRing;
class TrackArm;
class TransmitBuffer;
class Trigger;
struct FrameTexts;
enum class TimecodeRate;

// The decoder's state: the receive ring, the current frame and its texts, the tables, the
// displays, the trace ring and traces, and line health. Bytes come in through receive(); what
// happens to each frame, and what line health made of it, goes out to the listeners. Windows
// read the parts through const accessors and change them through the named operations below.
// Every call runs to completion, as on one thread. Settings and controller mode are its
// siblings in the session: it is given the dialect and a transmitter, and owns neither.
class Analyser : private FrameSink {
  public:
    explicit Analyser(Host& host) : Analyser(host, nullptr) {}
    // `modes`: the frame modes, kept by the owner, which controller mode changes too.
    Analyser(Host& host, FrameModes& modes) : Analyser(host, &modes) {}
    ~Analyser() override;
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    // --- intake -------------------------------------------------------------------------
    // Every byte of a read of any size is processed in order; nothing is discarded. Each byte
    // is timed by its read (see FrameAssembler): frames carry their first and last byte's
    // times, in the traces (the host's clock now when the stamp has no time of day), the
    // exchanges, reply timing, polling rhythm and timecode continuity.
    void receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t after = 0);
    void receive(const uint8_t* bytes, size_t n) { receive(bytes, n, ReadStamp{}); }
    // The same for a link with a frame assembler of its own, so that the bytes of links that
    // deliver at once never mix into one frame. `after`: bytes of the same read behind these.
    void receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp, FrameAssembler& link,
                 int64_t after = 0);
    void putrx(uint8_t byte);
    // The receiver reported an error for this byte instead of delivering it: counted on the
    // ACIA counter and traced as a marked skipped byte.
    void lineError(uint8_t byte, LineError error);
    void parsenewin();
    void clearrx() { assembler_.clearrx(*this); }

    // --- dialect ------------------------------------------------------------------------
    // The command set of the link: who sent each frame, its name and its table follow it.
    // `Sony` (the default) is the tape machine's; with `automatic` the traffic decides, from
    // `Sony` on, at the first frame only one dialect sends.
    void setDialect(Dialect dialect, bool automatic = false);
    Dialect dialect() const { return dialect_; }
    bool dialectAutomatic() const { return dialectAuto_; }
    // Before the assembler: envelopes taken off, VDCP messages cut out (see StreamSorter).
    void setEnvelope(StreamSorter::Envelope envelope) { sorter_.setEnvelope(envelope); }
    void setVdcpRecognition(bool on) { sorter_.setVdcpRecognition(on); }
    const StreamSorter& sorter() const { return sorter_; }
    uint64_t vdcpMessages() const { return vdcpMessages_; }
    // VDCP commands that got no answer before the next command or the time-out.
    uint64_t vdcpNoReply() const { return vdcpExchanges_.unanswered(); }
    // Bytes that were neither 9-pin nor VDCP, or a broken envelope.
    uint64_t unfitBytes() const { return unfitBytes_; }
    // Extended frames of more than 15 data bytes: no core frame stands for them.
    uint64_t longExtendedFrames() const { return longExtendedFrames_; }

    // --- listeners ----------------------------------------------------------------------
    // Called in the order they were added; a listener stays until removed.
    void addListener(FrameListener& listener);
    void removeListener(FrameListener& listener);
    // The refresher's turn, at steady time `nowMicros` (kNoStamp: no clock, as in a replay):
    // a command waiting beyond the time-out is closed unanswered, then listeners draw.
    void draw(int64_t nowMicros);
    // The input ended: a command still waiting is closed unanswered, then listeners finish.
    void finish();
    // The pairing of commands and answers, and what it judges by.
    const ExchangeLayer& exchanges() const { return exchanges_; }

    // --- tables -------------------------------------------------------------------------
    // Resets the three tables, the track-arm table, the status grid and the no-reply count.
    void clear();
    // Clears the tables and line health, then discards the unread bytes.
    void clearAll();
    // Steps the track-arm table to its next format (or the one the panel shows).
    void nextTrackFormat();

    // --- traces -------------------------------------------------------------------------
    const TraceControls& traces() const { return *traces_; }
    bool traceAllOn() const;
    bool commandTraceOn() const;
    const Trigger& trigger() const;
    // Trace All on or off: off dumps the ring to its file and opens it in the editor.
    void tall();
    // The command trace on or off: on creates its file, off closes it and opens it.
    void tcmd();
    void editTraceFileName();
    void editTraceAll();
    void editCommandTrace();
    void editProtocolNotes();
    // Arms or disarms the trigger; setTrigger asks for its fields first.
    void toggleTrigger();
    void setTrigger();
    void setTriggerFields(const std::string& cmd1, const std::string& cmd2,
                          const std::string& tracelength);
    // Traces go to its "temp" folder.
    void setProgramFolder(const std::string& folder);
    void setTraceAllPath(const std::string& path);
    void setTraceCmdPath(const std::string& path);

    // --- frame modes, the status grid's legend -----------------------------------------
    const FrameModes& modes() const { return modes_; }
    // A view that needs what the frame path does in `mode` was shown or hidden.
    void setMode(FrameModes::Mode mode, bool on);
    // Mouse held on the status grid: its legend shows until release, which empties the grid.
    void holdLegend();
    void releaseLegend();

    // --- controller mode ----------------------------------------------------------------
    // What controller mode, a sibling of the analyser, reads from the decoder and the little
    // it changes there.
    ControlContext& controlContext();
    // The acknowledge rule's status request goes out through controller mode's transmitter;
    // without one (a decoder on its own) it is not sent.
    void setTransmitter(TransmitBuffer* tx) { tx_ = tx; }

    // --- state --------------------------------------------------------------------------
    // The frame lines in it are made here when nothing needed them while the frame was handled,
    // so read them through this call each time rather than through a reference kept from
    // before.
    const FrameTexts& texts() const;
    const Frame& currentFrame() const { return assembler_.currentFrame(); }
    // The bytes received but not yet taken as a frame or skipped.
    const ReceiveRing& receiveRing() const { return assembler_.ring(); }
    const CommandTables& tables() const { return *tables_; }
    const TrackArm& trackArm() const { return *trackArm_; }
    const TraceRing& traceRing() const { return *traceRing_; }
    // The status mirror, tally text, flags and the decoded status grid.
    const StatusDecoder& status() const { return *status_; }
    // The large Position label and the drop-frame state of the last position.
    const PositionDisplay& position() const { return *position_; }
    // The large tally label under "Last Tally".
    const std::string& tallyLabel() const { return tallyLabel_; }
    // Caption of the machine-type button.
    const std::string& mcnId() const { return mcnId_; }
    // Skipped non-zero bytes while the ACIA counter is shown.
    int aciaErrors() const { return aciaErrors_; }
    // Frames handled since start; views use it with the parts' own revisions.
    uint64_t framesHandled() const { return framesHandled_; }
    // Frames by table and kind, Naks by reason and skipped bytes since start.
    const FrameCounts& counts() const { return counts_; }

    // --- line health --------------------------------------------------------------------
    const LineHealth& health() const { return *health_; }
    // Replies later than this are counted and traced as late.
    void setReplyDeadlineMicros(int64_t micros);
    void setTimecodeRate(TimecodeRate rate);
    void resetHealth();

  private:
    // Without `modes` the analyser keeps its own.
    Analyser(Host& host, FrameModes* modes);

    // FrameSink
    // The frame path: every accepted frame runs through these stages, in this order.
    void parseinput(const Frame& frame, const FrameTimes& times) override;
    void skipped(uint8_t byte, const ByteTime& time) override;

    // Enters the frame with its stamp into the trace ring; its line is made when needed.
    void startFrame(const Frame& frame);
    // The command before this one got no reply: its line goes to the command trace.
    void noReply();
    // Names the frame into its texts; true for a command that acts on the machine (requests
    // are not).
    bool nameStep(const Frame& frame);
    // What the frame changes besides the tables: positions, status, track arm, the machine
    // type, the tally and the acknowledge rule.
    void showOnDisplays(const Frame& frame);
    // After the table: the Last Command label and the command trace.
    void labelAndTrace(const Frame& frame, TableId table, bool actionCommand, bool changed,
                       int row);
    void tracecmd(const Frame& frame);

    // The frame's decoded name as its table shows it.
    std::string_view shownName() const;
    // Reply time, controller rules and timecode continuity of the frame just handled
    // (stamped input only), found into `verdict`; `closed` is what its arrival closed.
    void healthStep(const FrameEvent& event, const ExchangeLayer::Closed& closed,
                    FrameVerdict& verdict);
    void tellExchange(const Exchange& exchange);
    // A marked line (late reply, timecode fault) into the trace ring and the command trace.
    void markLine(std::string_view text);

    void add2trace(std::string_view text);
    // The line just entered into the trace ring goes to the listeners that want it.
    void tellTraceLine();
    // Sets the time of day of the frame being handled: its first byte's.
    void setFrameTime(int64_t ms);
    // HH:MM:SS.mmm of the frame being handled, the command trace's stamp.
    const std::string& timeOfDay();

    // The current frame's time of day, its texts made when it changes (or when needed).
    struct FrameClock {
        int64_t ms = -1;
        char seconds[6] = {};   // SS.mmm, the trace ring's stamp
        std::string timeOfDay;  // HH:MM:SS.mmm
        int64_t timeOfDayMs = -1;
    };

    // The displays fed by showOnDisplays.
    void buildstat(const Frame& frame);
    void showReply(const Frame& frame);
    // The acknowledge rule: status of 15 bytes from byte 0.
    void requestStatus();

    Host& host_;
    FrameAssembler assembler_;
    class SorterSink;
    void sortAndAssemble(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                         FrameAssembler& link, int64_t after);
    void vdcpMessage(const uint8_t* bytes, size_t n, const ByteTime& first, const ByteTime& last,
                     StampPrecision precision);
    void vdcpTiming(const VdcpEvent& event, const VdcpExchanges::Closed& closed);
    // The VDCP message's name and trace line, kept so that a message costs no allocation.
    std::string vdcpName_;
    std::string vdcpLine_;
    // When the VDCP message being cut began.
    ByteTime vdcpFirst_;
    StampPrecision vdcpFirstPrecision_{};
    VdcpExchanges vdcpExchanges_;
    void unfit(uint8_t byte, const ByteTime& time);
    StreamSorter sorter_;
    uint64_t vdcpMessages_ = 0;
    uint64_t unfitBytes_ = 0;
    uint64_t longExtendedFrames_ = 0;
    Dialect dialect_ = Dialect::Sony;
    bool dialectAuto_ = false;
    DialectDetector detector_;
    Frame turned_;  // the current frame with its sender as the dialect has it
    std::unique_ptr<FrameTexts> texts_;
    std::unique_ptr<TraceRing> traceRing_;
    std::unique_ptr<TraceControls> traces_;
    std::unique_ptr<CommandTables> tables_;
    std::unique_ptr<TrackArm> trackArm_;
    std::unique_ptr<FrameModes> ownModes_;
    FrameModes& modes_;
    std::unique_ptr<PositionDisplay> position_;
    std::unique_ptr<StatusDecoder> status_;
    std::unique_ptr<LineHealth> health_;

    std::string tallyLabel_ = "tally";
    std::string mcnId_ = "McnId";
    int aciaErrors_ = 0;
    FrameCounts counts_;

    std::vector<FrameListener*> listeners_;
    // Those that want to hear each frame: a listener that reads the counts now and then costs
    // the frame path nothing.
    std::vector<FrameListener*> frameListeners_;
    std::vector<FrameListener*> verdictListeners_;  // of frameListeners_, those hearing frameJudged
    // Those that want the frames' texts and the trace lines: only they hear the lines, so a
    // listener of counts alone costs no call per line.
    std::vector<FrameListener*> textListeners_;
    bool textsWanted_ = false;
    FrameClock stamp_;
    ExchangeLayer exchanges_;
    // The current frame's stamped line is made only when something needs it: an unlisted
    // transport command's name, the command trace, a missing reply or a read of texts()
    // (listeners get the bytes and seconds and make their own). Until then its bytes and
    // stamp wait here, and so do the last frame's, for a missing reply.
    struct LineSource {
        Frame frame;
        char seconds[6] = {};
    };
    void makeFrameLine() const;
    void makePreviousFrameLine() const;
    LineSource current_;
    LineSource previous_;
    mutable bool frameLineMade_ = true;
    mutable bool previousLineMade_ = true;
    // The current frame's command trace line, once it was traced.
    std::string tracedLine_;
    bool lineTraced_ = false;
    bool endTraceAll_ = false;
    std::string traceLine_;  // the last text line entered, for the listeners
    // Length of the frame's name before the label and the command trace append to it.
    size_t nameLength_ = 0;
    std::string scratch_;
    uint64_t framesHandled_ = 0;

    class ControlView;
    std::unique_ptr<ControlView> controlView_;
    TransmitBuffer* tx_ = nullptr;
};

}  // namespace kt1
