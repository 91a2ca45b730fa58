#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/app/host.h"
#include "engine/app/settings.h"
#include "engine/link/dispatch.h"
#include "engine/link/frame.h"
#include "engine/link/frame_assembler.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"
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

    int PollMode = 1;
    int KeySequenceStep = 0;
    // Status bytes 0..15 as last reported.
    std::array<uint8_t, 16> StatusMirror{};
    // Text of the large Position label.
    std::string positionLabel = " 01:00:00:00*";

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
    void tall() override;
    void writeCommandTraceLine(const std::string& line) override;
    void gettime(std::string& out) const override;
    const std::string& positionText() const override { return positionLabel; }

    Host& host_;
    FrameAssembler assembler_;
    FrameTexts texts_;
    TraceRing traceRing_;
    CommandTables tables_;
    TrackArm trackArm_;
    Settings settings_;

    bool commandTraceOn_ = false;
    bool traceAllOn_ = false;

    AnalyserObserver* observer_ = nullptr;
    std::string unstampedLine_;
    std::string scratch_;
    uint64_t framesHandled_ = 0;
};

}  // namespace kt1
