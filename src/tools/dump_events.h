#pragma once

// What kt1dump makes of the moments that matter on a link: the faults and changes it sees in
// the analyser's counts after every frame, the incident captures around them (--incidents) and
// the condensed log of changes of state (--changes).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/base/frame_listener.h"
#include "engine/capture/pcapng.h"
#include "metrics/link_metrics.h"

namespace kt1 {

class Analyser;
class Output;
class Session;

// The faults an incident capture is made for, in the order of --on's names.
enum class Incident : uint8_t { Nak, NoReply, Late, Jump, LineError, Local };
inline constexpr size_t kIncidents = kIncidentReasons.size();
inline constexpr const auto& kIncidentNames = kIncidentReasons;

// "nak,late,..." into a mask of (1 << Incident); empty when sound, else what is wrong.
std::string parseIncidentReasons(const std::string& text, unsigned& mask);

// Hears something of a link's events from LinkEvents.
class LinkEventSink {
  public:
    virtual ~LinkEventSink() = default;
    // A read about to be decoded, at its time (microseconds since 1970).
    virtual void read(const uint8_t* bytes, size_t n, int64_t timeUs) {
        (void)bytes, (void)n, (void)timeUs;
    }
    // A fault began with the frame just handled (or a line error before it).
    virtual void incident(Incident what, int64_t timeUs) { (void)what, (void)timeUs; }
    // A frame has been handled (after its incidents).
    virtual void frame(int64_t timeUs) { (void)timeUs; }
    virtual void ended(int64_t timeUs) { (void)timeUs; }
};

// Tells its sinks what began, at the time of the bytes it came with: a Nak, a command without
// reply and a late reply from the exchanges, a line error from the receiver, a timecode jump
// and the machine going local from what the frame just handled left in the analyser.
class LinkEvents final : public FrameListener {
  public:
    explicit LinkEvents(const Session& session);
    void add(LinkEventSink& sink) { sinks_.push_back(&sink); }

    void bytesIn(const uint8_t* bytes, size_t n, const ReadStamp& stamp) override;
    void frameHandled(const FrameEvent& frame) override;
    void exchange(const Exchange& exchange) override;
    void lineError(uint8_t byte, LineError error) override;
    // The input ended.
    void ended();

  private:
    // A byte's wall-clock time, else the read's.
    int64_t timeOf(const ByteTime& t) const {
        return t.epochMicros != kNoStamp ? t.epochMicros : readUs_;
    }
    void began(Incident what, int64_t timeUs);

    const Analyser& analyser_;
    std::vector<LinkEventSink*> sinks_;
    int64_t jumps_ = 0;
    bool local_ = false;
    int64_t readUs_ = 0;
};

// --incidents DIR --around S --on ...: a capture of the S seconds before and after each fault,
// overlapping ones in one file, named by time, link and reason; the oldest go beyond a bound.
class IncidentRecorder final : public LinkEventSink {
  public:
    static constexpr size_t kMaxFiles = 100;
    // Reads kept for the seconds before a fault, at most this much.
    static constexpr size_t kMaxHeldBytes = 16 << 20;

    IncidentRecorder(std::string folder, int64_t aroundUs, unsigned reasons, std::string link,
                     CaptureFigures& figures);
    ~IncidentRecorder() override;

    void read(const uint8_t* bytes, size_t n, int64_t timeUs) override;
    void incident(Incident what, int64_t timeUs) override;
    void ended(int64_t timeUs) override;

    // Files written so far (the bound may have removed the oldest).
    size_t written() const { return written_; }

  private:
    struct Held {
        int64_t timeUs;
        std::vector<uint8_t> bytes;
    };
    void close();
    void stop(const std::string& why);

    const std::string folder_;
    const int64_t aroundUs_;
    const unsigned reasons_;
    const std::string link_;
    CaptureFigures& figures_;
    std::deque<Held> held_;
    size_t heldBytes_ = 0;
    CaptureWriter writer_;
    int64_t closeAtUs_ = 0;
    std::deque<std::string> kept_;
    size_t written_ = 0;
    bool stopped_ = false;
};

// --changes: one line per change of state (transport mode, local or remote, device type,
// timecode ranges and breaks, a fault beginning and ending, frames again after a quiet spell
// of 5 s or more), as text or JSON.
class ChangeLog final : public LinkEventSink {
  public:
    // A fault is over once this long has passed without another of its kind.
    static constexpr int64_t kFaultOverUs = 5'000'000;

    ChangeLog(const Session& session, Output& out, bool json);
    void incident(Incident what, int64_t timeUs) override;
    void frame(int64_t timeUs) override;
    void ended(int64_t timeUs) override;

  private:
    struct Fault {
        bool active = false;
        uint64_t count = 0;
        int64_t firstUs = 0, lastUs = 0;
    };
    // One line: its time, then the change; `fields` are JSON members after "change".
    void line(int64_t timeUs, const std::string& change, const std::string& text,
              const std::string& fields);
    void endFaults(int64_t timeUs, bool atEnd);
    void endRange(int64_t timeUs);

    const Analyser& analyser_;
    Output& out_;
    const bool json_;
    int64_t startUs_ = INT64_MIN;
    int64_t lastFrameUs_ = INT64_MIN;
    std::array<Fault, kIncidents> faults_{};
    std::string transport_, control_, device_;
    std::string rangeStart_, position_, previous_;
    int64_t jumps_ = 0;
};

}  // namespace kt1
