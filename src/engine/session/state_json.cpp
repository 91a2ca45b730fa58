#include "engine/session/state_json.h"

#include "engine/app/analyser.h"
#include "engine/app/json_writer.h"
#include "engine/base/hex.h"
#include "engine/health/line_health.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/session/session.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"
#include "engine/trace/trace_ring.h"

namespace kt1 {

namespace {

// Writes the members of one JSON object, the commas between them included.
class ObjectWriter {
  public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    ~ObjectWriter() { out_.push_back('}'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    // Starts a member; its value follows in `out`.
    std::string& key(std::string_view name) {
        if (!first_) out_.push_back(',');
        first_ = false;
        appendJsonString(out_, name);
        out_.push_back(':');
        return out_;
    }
    void text(std::string_view name, std::string_view value) { appendJsonString(key(name), value); }
    void flag(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }

  private:
    std::string& out_;
    bool first_ = true;
};

void appendStatusGrid(std::string& out, const StatusGrid& grid) {
    out.push_back('[');
    for (size_t row = 0; row < grid.size(); ++row) {
        if (row) out.push_back(',');
        out.push_back('[');
        for (size_t column = 0; column < grid[row].size(); ++column) {
            if (column) out.push_back(',');
            appendJsonString(out, grid[row][column]);
        }
        out.push_back(']');
    }
    out.push_back(']');
}

void appendStatusWindow(std::string& out, const StatusWindow& w) {
    ObjectWriter o(out);
    o.text("Position", w.position());
    o.text("Tally2", w.tally2());
    o.text("stat210", w.stat210());
    o.text("se", w.se());
    o.text("id", w.id());
    ObjectWriter lamps(o.key("lamps"));
    for (int byte = 1; byte <= StatusWindow::kLampBytes; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            const char name[] = {'s', static_cast<char>('0' + byte), static_cast<char>('0' + bit)};
            lamps.flag(std::string_view(name, 3), w.lamp(byte, bit));
        }
    }
}

void appendDataWindow(std::string& out, const DataWindow& w) {
    static constexpr std::string_view kSlotNames[] = {"Progdata0", "progdata1", "progdata2",
                                                      "progdata3"};
    ObjectWriter o(out);
    for (int slot = 0; slot < DataWindow::kSlots; ++slot) o.text(kSlotNames[slot], w.caption(slot));
    o.text("Label2", w.history());
}

void appendMacroLamps(std::string& out, const MacroLamps& lamps) {
    ObjectWriter o(out);
    std::string name;
    for (const char* row : {"Macro", "Rec"}) {
        for (int n = 1; n <= 8; ++n) {
            name.assign(row);
            name.push_back(static_cast<char>('0' + n));
            name += "Led";
            o.flag(name, row[0] == 'M' ? lamps.macroLed(n) : lamps.recLed(n));
        }
    }
}

void appendMillisMember(ObjectWriter& o, std::string_view name, int64_t micros) {
    appendMillis(o.key(name), micros);
}

void appendCount(ObjectWriter& o, std::string_view name, int64_t n) {
    o.key(name) += std::to_string(n);
}

// Reply times per command kind, the polling rhythm, timecode continuity and line errors.
void appendTiming(std::string& out, const LineHealth& h) {
    const ReplyTiming& t = h.timing();
    ObjectWriter o(out);
    appendMillisMember(o, "deadline_ms", t.deadlineMicros());
    appendCount(o, "replies", t.all().count());
    appendCount(o, "late", t.late());
    std::string& kinds = o.key("kinds");
    kinds.push_back('[');
    for (size_t i = 0; i < t.kinds().size(); ++i) {
        const ReplyTiming::Kind& k = t.kinds()[i];
        if (i) kinds.push_back(',');
        ObjectWriter kind(kinds);
        std::string command;
        appendHex2(command, k.cmd1);
        command.push_back(' ');
        appendHex2(command, k.cmd2);
        kind.text("command", command);
        // What the request asked, for the requests timed apart by it.
        if (k.request.detail == Request::Detail::Source) {
            std::string source;
            appendHex2(source, k.request.source);
            kind.text("source", source);
        } else if (k.request.detail == Request::Detail::Range) {
            appendCount(kind, "start", k.request.start);
            appendCount(kind, "bytes", k.request.count);
        }
        // A VDCP command's row: its CMD-1 and CMD-2 are VDCP's, not a frame's.
        if (k.request.detail == Request::Detail::Vdcp) kind.text("framing", "vdcp");
        kind.text("name", k.name);
        appendCount(kind, "count", k.replies.count());
        appendMillisMember(kind, "min_ms", k.replies.minMicros());
        appendMillisMember(kind, "median_ms", k.replies.medianMicros());
        appendMillisMember(kind, "max_ms", k.replies.maxMicros());
        appendCount(kind, "late", k.late);
    }
    kinds.push_back(']');
    {
        const IntervalStats& p = t.polling();
        ObjectWriter polling(o.key("polling"));
        appendCount(polling, "intervals", p.count);
        appendMillisMember(polling, "mean_ms", static_cast<int64_t>(p.meanMicros + 0.5));
        appendMillisMember(polling, "min_ms", p.minMicros);
        appendMillisMember(polling, "max_ms", p.maxMicros);
        appendMillisMember(polling, "jitter_ms", static_cast<int64_t>(p.jitterMicros() + 0.5));
    }
    {
        const TimecodeContinuity& c = h.continuity();
        ObjectWriter continuity(o.key("continuity"));
        appendCount(continuity, "checked", c.checked());
        appendCount(continuity, "jumps", c.jumps());
        appendCount(continuity, "repeats", c.repeats());
        appendCount(continuity, "wrong_drop_labels", c.wrongDropLabels());
    }
    {
        ObjectWriter errors(o.key("line_errors"));
        appendCount(errors, "parity_or_framing", h.lineErrors(LineError::ParityOrFraming));
        appendCount(errors, "break", h.lineErrors(LineError::Break));
        appendCount(errors, "overrun", h.lineErrors(LineError::Overrun));
    }
    // How far the stamps can be trusted, and what the controller broke: only input that
    // carried times has either.
    if (!h.stamped()) return;
    const StampPrecision p = h.precision();
    o.text("link", linkKindName(p.link));
    if (p.known()) {
        appendMillisMember(o, "uncertainty_ms", p.micros);
    } else {
        o.key("uncertainty_ms") += "null";
    }
    if (p.link == LinkKind::UsbAdapter) {
        appendCount(o, "latency_timer_ms", p.micros / 1000);
    } else {
        o.key("latency_timer_ms") += "null";
    }
    o.flag("deadline_asked", t.deadlineAsked());
    appendCount(o, "unjudged", t.unjudged());
    const ControllerRules& r = h.rules();
    ObjectWriter rules(o.key("controller_rules"));
    appendCount(rules, "byte_gaps", r.byteGaps());
    appendCount(rules, "overruns", r.overruns());
    appendCount(rules, "nak_pauses", r.nakPauses());
}

}  // namespace

std::string stateJson(const Session& session) {
    const Analyser& a = session.analyser();
    const ServiceWindows& services = session.services();
    std::string out;
    {
        ObjectWriter o(out);
        const CommandTables& t = a.tables();
        appendJsonGrid(o.key(tableName(TableId::ShortCommands)), t.grid1());
        appendJsonGrid(o.key(tableName(TableId::LongMessages)), t.grid2());
        appendJsonGrid(o.key(tableName(TableId::ShortReplies)), t.grid3());
        std::string& noReply = o.key("no_reply");
        noReply.push_back('[');
        appendJsonString(noReply, t.noReplyCaption());
        noReply.push_back(',');
        appendJsonString(noReply, std::to_string(t.noReplyCount()));
        noReply.push_back(']');
        appendJsonGrid(o.key("track_arm"), a.trackArm().grid());
        o.text("track_caption", a.trackArm().caption());
        std::string& mirror = o.key("status_mirror");
        mirror.push_back('[');
        for (size_t i = 0; i < a.status().StatusMirror().size(); ++i) {
            if (i) mirror.push_back(',');
            mirror += std::to_string(a.status().StatusMirror()[i]);
        }
        mirror.push_back(']');
        std::string& ring = o.key("trace_ring");
        ring.push_back('[');
        for (int i = 0; i < a.traceRing().size(); ++i) {
            if (i) ring.push_back(',');
            appendJsonString(ring, a.traceRing().line(i));
        }
        ring.push_back(']');

        o.text("command", t.commandLabel());
        o.text("position", a.position().label());
        o.text("tally", a.tallyLabel());
        o.text("mcnid", a.mcnId());
        appendStatusGrid(o.key("status_grid"), a.status().grid());
        appendStatusWindow(o.key("status_window"), services.status());
        appendDataWindow(o.key("data_window"), services.data());
        appendMacroLamps(o.key("macro_lamps"), services.macroLamps());
        appendTiming(o.key("timing"), a.health());
    }
    return out;
}

}  // namespace kt1
