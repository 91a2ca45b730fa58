#include "engine/app/state_json.h"

#include "engine/app/analyser.h"
#include "engine/app/json_writer.h"

namespace kt1 {

namespace {

void key(std::string& out, const char* name) {
    if (out.size() > 1) out.push_back(',');
    appendJsonString(out, name);
    out.push_back(':');
}

}  // namespace

std::string stateJson(const Analyser& a) {
    std::string out = "{";
    const CommandTables& t = a.tables();
    key(out, "short_commands");
    appendJsonGrid(out, t.grid1());
    key(out, "long_messages");
    appendJsonGrid(out, t.grid2());
    key(out, "short_replies");
    appendJsonGrid(out, t.grid3());
    key(out, "no_reply");
    out.push_back('[');
    appendJsonString(out, t.noReplyCaption());
    out.push_back(',');
    appendJsonString(out, std::to_string(t.noReplyCount()));
    out.push_back(']');
    key(out, "track_arm");
    appendJsonGrid(out, a.trackArm().grid());
    key(out, "track_caption");
    appendJsonString(out, a.trackArm().caption());
    key(out, "status_mirror");
    out.push_back('[');
    for (size_t i = 0; i < a.StatusMirror.size(); ++i) {
        if (i) out.push_back(',');
        out += std::to_string(a.StatusMirror[i]);
    }
    out.push_back(']');
    key(out, "trace_ring");
    out.push_back('[');
    const TraceRing& ring = a.traceRing();
    for (int i = 0; i < ring.size(); ++i) {
        if (i) out.push_back(',');
        appendJsonString(out, ring.line(i));
    }
    out.push_back(']');
    out.push_back('}');
    return out;
}

}  // namespace kt1
