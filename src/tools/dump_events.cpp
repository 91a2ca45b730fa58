#include "tools/dump_events.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engine/app/analyser.h"
#include "engine/app/json_writer.h"
#include "engine/base/codes.h"
#include "engine/base/exchange.h"
#include "engine/health/line_health.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/session/session.h"
#include "engine/tables/command_tables.h"
#include "tools/dump_printer.h"

namespace kt1 {
namespace {

constexpr size_t kStatusKind = size_t{group::kSenseReturn} << 8 | 0x20;

unsigned bit(Incident what) {
    return 1u << static_cast<unsigned>(what);
}

// Local time of day of a time since 1970, HH:MM:SS.mmm; `compact` for a file name.
std::string timeText(int64_t timeUs, bool compact = false) {
    const std::time_t seconds = static_cast<std::time_t>(timeUs / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const auto ms = static_cast<int>((timeUs / 1000) % 1000);
    if (compact) {
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
        std::snprintf(text + 15, sizeof text - 15, ".%03d", ms);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                      local.tm_sec, ms);
    }
    return text;
}

// A link's name as a part of a file name.
std::string fileWord(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.';
        out += plain ? c : '_';
    }
    return out.empty() ? "link" : out.substr(0, 64);
}

std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string jsonText(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

}  // namespace

std::string parseIncidentReasons(const std::string& text, unsigned& mask) {
    unsigned m = 0;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string word = text.substr(from, comma - from);
        const auto* found = std::find_if(kIncidentNames.begin(), kIncidentNames.end(),
                                         [&](const char* n) { return word == n; });
        if (found == kIncidentNames.end()) {
            return "--on takes a list of nak, no-reply, late, jump, line-error and local, not '" +
                   text + "'";
        }
        m |= 1u << static_cast<unsigned>(found - kIncidentNames.begin());
        from = comma + 1;
    }
    mask = m;
    return {};
}

// --- LinkEvents ------------------------------------------------------------------------------

LinkEvents::LinkEvents(const Session& session) : analyser_(session.analyser()) {}

void LinkEvents::began(Incident what, int64_t timeUs) {
    for (LinkEventSink* s : sinks_) s->incident(what, timeUs);
}

void LinkEvents::bytesIn(const uint8_t* bytes, size_t n, const ReadStamp& stamp) {
    readUs_ = stamp.epochMicros != kNoStamp ? stamp.epochMicros : epochMicrosNow();
    for (LinkEventSink* s : sinks_) s->read(bytes, n, readUs_);
}

void LinkEvents::exchange(const Exchange& e) {
    if (e.outcome == Exchange::Outcome::Nak) began(Incident::Nak, timeOf(e.answerFirst));
    if (e.outcome == Exchange::Outcome::NoReply) began(Incident::NoReply, timeOf(e.commandLast));
    if (e.late) began(Incident::Late, timeOf(e.answerFirst));
}

void LinkEvents::lineError(uint8_t, LineError) {
    began(Incident::LineError, readUs_);
}

void LinkEvents::frameHandled(const FrameEvent& frame) {
    const int64_t t = timeOf(frame.first);
    if (const int64_t jumps = analyser_.health().continuity().jumps(); jumps != jumps_) {
        jumps_ = jumps;
        began(Incident::Jump, t);
    }
    const bool local = analyser_.counts().kindFrames(kStatusKind) > 0 &&
                       (analyser_.status().StatusMirror()[0] & 0x01) != 0;
    if (local && !local_) began(Incident::Local, t);
    local_ = local;
    for (LinkEventSink* s : sinks_) s->frame(t);
}

void LinkEvents::ended() {
    for (LinkEventSink* s : sinks_) s->ended(readUs_);
}

// --- IncidentRecorder ------------------------------------------------------------------------

IncidentRecorder::IncidentRecorder(std::string folder, int64_t aroundUs, unsigned reasons,
                                   std::string link, CaptureFigures& figures)
    : folder_(std::move(folder)),
      aroundUs_(aroundUs),
      reasons_(reasons),
      link_(fileWord(link)),
      figures_(figures) {}

IncidentRecorder::~IncidentRecorder() {
    close();
}

void IncidentRecorder::read(const uint8_t* bytes, size_t n, int64_t timeUs) {
    if (writer_.isOpen() && timeUs > closeAtUs_) close();
    if (writer_.isOpen()) writer_.write(timeUs, bytes, n);
    if (stopped_) return;
    // What a held read costs, its bookkeeping included.
    auto cost = [](size_t size) { return size + sizeof(Held) + 16; };
    held_.push_back({timeUs, std::vector<uint8_t>(bytes, bytes + n)});
    heldBytes_ += cost(n);
    while (!held_.empty() &&
           (held_.front().timeUs < timeUs - aroundUs_ || heldBytes_ > kMaxHeldBytes)) {
        heldBytes_ -= cost(held_.front().bytes.size());
        held_.pop_front();
    }
}

void IncidentRecorder::incident(Incident what, int64_t timeUs) {
    if (!(reasons_ & bit(what))) return;
    ++figures_.incidents[static_cast<size_t>(what)];
    if (stopped_) return;
    auto holds = [&](const std::string& path) {
        const std::lock_guard<std::mutex> files(figures_.files);
        figures_.lastFile[static_cast<size_t>(what)] = path;
    };
    if (writer_.isOpen()) {
        closeAtUs_ = std::max(closeAtUs_, timeUs + aroundUs_);
        holds(writer_.path());
        return;
    }
    const std::string name = folder_ + "/" + timeText(timeUs, true) + "_" + link_ + "_" +
                             kIncidentNames[static_cast<size_t>(what)] + ".pcapng";
    std::string error;
    if (!writer_.open(name, link_, error)) return stop(error);
    ++written_;
    holds(name);
    kept_.push_back(name);
    while (kept_.size() > kMaxFiles) {
        std::remove(kept_.front().c_str());
        kept_.pop_front();
    }
    // The fault's own read is the last one held.
    for (const Held& h : held_)
        if (h.timeUs >= timeUs - aroundUs_) writer_.write(h.timeUs, h.bytes.data(), h.bytes.size());
    closeAtUs_ = timeUs + aroundUs_;
    if (!writer_.flush()) stop("cannot write " + name + ": " + writer_.failureReason());
}

void IncidentRecorder::ended(int64_t) {
    close();
}

void IncidentRecorder::close() {
    if (!writer_.isOpen()) return;
    writer_.flush();
    const std::string path = writer_.path();
    writer_.close();
    if (writer_.failed()) stop("cannot write " + path + ": " + writer_.failureReason());
}

void IncidentRecorder::stop(const std::string& why) {
    if (stopped_) return;
    stopped_ = true;
    figures_.incidentsStopped = true;
    held_.clear();
    heldBytes_ = 0;
    if (writer_.isOpen()) writer_.close();
    std::fprintf(stderr, "kt1dump: incident captures stopped: %s; decoding goes on\n", why.c_str());
}

// --- ChangeLog -------------------------------------------------------------------------------

ChangeLog::ChangeLog(const Session& session, Output& out, bool json)
    : analyser_(session.analyser()), out_(out), json_(json) {}

void ChangeLog::line(int64_t timeUs, const std::string& change, const std::string& text,
                     const std::string& fields) {
    const double offset = static_cast<double>(timeUs - startUs_) * 1e-6;
    char elapsed[48];
    if (json_) {
        std::snprintf(elapsed, sizeof elapsed, "%.3f", offset);
        out_.line("{\"time\":\"" + timeText(timeUs) + "\",\"offset\":" + elapsed +
                  ",\"change\":\"" + change + "\"" + fields + "}");
        return;
    }
    const auto ms = static_cast<int64_t>(offset * 1000 + 0.5);
    std::snprintf(elapsed, sizeof elapsed, "+%lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    out_.line(timeText(timeUs) + " " + elapsed + " " + text);
}

void ChangeLog::incident(Incident what, int64_t timeUs) {
    if (startUs_ == INT64_MIN) startUs_ = timeUs;
    // Going local and timecode breaks are changes of state of their own.
    if (what == Incident::Local || what == Incident::Jump) return;
    Fault& f = faults_[static_cast<size_t>(what)];
    const std::string name = kIncidentNames[static_cast<size_t>(what)];
    if (!f.active) {
        f = Fault{true, 0, timeUs, timeUs};
        line(timeUs, "fault_begins", name + " begins", ",\"fault\":\"" + name + "\"");
    }
    ++f.count;
    f.lastUs = timeUs;
}

void ChangeLog::endFaults(int64_t timeUs, bool atEnd) {
    for (size_t i = 0; i < kIncidents; ++i) {
        Fault& f = faults_[i];
        if (!f.active || (!atEnd && timeUs - f.lastUs < kFaultOverUs)) continue;
        f.active = false;
        const std::string name = kIncidentNames[i];
        const std::string n = std::to_string(f.count);
        char span[32];
        std::snprintf(span, sizeof span, "%.3f", static_cast<double>(f.lastUs - f.firstUs) * 1e-6);
        line(timeUs, "fault_ends", name + " ends: " + n + " in " + span + " s",
             ",\"fault\":\"" + name + "\",\"count\":" + n + ",\"first\":\"" + timeText(f.firstUs) +
                 "\",\"last\":\"" + timeText(f.lastUs) + "\"");
    }
}

void ChangeLog::endRange(int64_t timeUs) {
    if (rangeStart_.empty()) return;
    line(timeUs, "timecode_range", "timecode " + rangeStart_ + " to " + position_,
         ",\"from\":" + jsonText(rangeStart_) + ",\"to\":" + jsonText(position_));
    rangeStart_.clear();
}

void ChangeLog::frame(int64_t timeUs) {
    if (startUs_ == INT64_MIN) startUs_ = timeUs;
    if (lastFrameUs_ != INT64_MIN && timeUs - lastFrameUs_ >= kFaultOverUs) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f",
                      static_cast<double>(timeUs - lastFrameUs_) * 1e-6);
        line(timeUs, "quiet", std::string("frames again after a quiet ") + seconds + " s",
             ",\"seconds\":" + std::string(seconds) + ",\"from\":\"" + timeText(lastFrameUs_) +
                 "\"");
    }
    lastFrameUs_ = timeUs;
    endFaults(timeUs, false);
    auto changed = [&](std::string& was, const std::string& now, const char* change,
                       const std::string& text) {
        if (now.empty() || now == was) return;
        was = now;
        line(timeUs, change, text, ",\"value\":" + jsonText(now));
    };
    if (analyser_.counts().kindFrames(kStatusKind) > 0) {
        const bool local = (analyser_.status().StatusMirror()[0] & 0x01) != 0;
        changed(control_, local ? "local" : "remote", "control", local ? "local" : "remote");
        const std::string mode = trimmed(analyser_.status().TallyText());
        changed(transport_, mode, "transport", "transport " + mode);
    }
    if (const std::string& id = analyser_.mcnId(); id != "McnId")
        changed(device_, trimmed(id), "device_type", "device type " + trimmed(id));

    // A jump is counted on the position reply that made it, or on a later frame: it runs
    // from the position before the last change to the last one.
    const std::string now = trimmed(analyser_.position().label());
    if (!now.empty() && now != position_) {
        previous_ = position_;
        position_ = now;
        if (rangeStart_.empty()) rangeStart_ = now;
    }
    if (const int64_t jumps = analyser_.health().continuity().jumps(); jumps != jumps_) {
        jumps_ = jumps;
        if (!rangeStart_.empty() && rangeStart_ != previous_) {
            line(timeUs, "timecode_range", "timecode " + rangeStart_ + " to " + previous_,
                 ",\"from\":" + jsonText(rangeStart_) + ",\"to\":" + jsonText(previous_));
        }
        line(timeUs, "timecode_jump", "timecode jump " + previous_ + " to " + position_,
             ",\"from\":" + jsonText(previous_) + ",\"to\":" + jsonText(position_));
        rangeStart_ = position_;
    }
}

void ChangeLog::ended(int64_t timeUs) {
    if (startUs_ == INT64_MIN) return;
    endFaults(timeUs, true);
    endRange(timeUs);
}

}  // namespace kt1
