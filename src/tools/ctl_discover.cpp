// kt1ctl discover: a device sheet of what a machine answers, in which dialect, and which of
// the simulator's machines it is nearest to. Makers seldom publish what a device implements.
#include "tools/ctl_discover.h"

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "engine/app/json_writer.h"
#include "engine/base/hex.h"
#include "engine/protocol/naming.h"
#include "engine/protocol/vdcp_names.h"
#include "sim/personality.h"
#include "tools/ctl_commands.h"
#include "tools/ctl_probe.h"

namespace kt1 {
namespace {

std::string hexBytes(const uint8_t* b, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        appendHex2(s, b[i]);
    }
    return s;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The data a sense request takes where it takes some: the time source, a start and count.
std::vector<uint8_t> senseData(uint8_t cmd2) {
    switch (cmd2) {
        case 0x0A:
        case 0x0C:
        case 0x2A:
        case 0xAA:
            return {0x01};
        case 0x20:
        case 0x21:
            return {0x0F};
        case 0x23:
            return {0x00, 0x01};
        default:
            return {};
    }
}

Frame frameOf(uint8_t group, uint8_t cmd2, const std::vector<uint8_t>& data) {
    Frame f;
    f.bytes[0] = static_cast<uint8_t>(group << 4 | data.size());
    f.bytes[1] = cmd2;
    for (size_t i = 0; i < data.size(); ++i) f.bytes[2 + i] = data[i];
    f.bytes[2 + data.size()] = checksum(f.bytes.data(), 2 + data.size());
    f.length = static_cast<int>(3 + data.size());
    return f;
}

// A VDCP message: STX, count, CMD-1, CMD-2, data, checksum.
std::vector<uint8_t> vdcpMessage(uint8_t cmd1, uint8_t cmd2, std::initializer_list<uint8_t> data) {
    std::vector<uint8_t> m = {0x02, static_cast<uint8_t>(data.size() + 2), cmd1, cmd2};
    unsigned sum = cmd1 + cmd2;
    for (uint8_t b : data) {
        m.push_back(b);
        sum += b;
    }
    m.push_back(static_cast<uint8_t>(-sum));
    return m;
}

class Discover {
  public:
    Discover(Exchanger& link, const DiscoverOptions& o, const volatile std::sig_atomic_t& stop)
        : link_(link), o_(o), stop_(stop) {}

    DiscoverSheet run() {
        sheet_.link = o_.linkName;
        identity();
        for (int c2 = 0; c2 < 256 && !stopped(); ++c2) {
            // Every sense request the vocabulary names; the clip recorder's set-up
            // commands of the same group act and wait for --allow-motion.
            const uint8_t code = static_cast<uint8_t>(c2);
            if (code >= 0xA0) continue;
            const Frame f = frameOf(0x6, code, senseData(code));
            if (commandName(f).empty()) continue;
            ask("core", f);
        }
        dialects();
        if (o_.allowMotion) motion();
        decide();
        return sheet_;
    }

  private:
    bool stopped() const { return stop_ != 0 || !link_.linkError().empty(); }

    DiscoverRow& ask(const char* family, const Frame& f) {
        const Answer a = link_.exchange(f);
        DiscoverRow row;
        row.family = family;
        row.request = hexBytes(f.begin(), static_cast<size_t>(f.length));
        row.name = trimmed(nameOf(f));
        row.answer = a.kindText();
        if (!a.name.empty() && a.kind != Answer::Kind::Nak) row.answer += " " + a.name;
        row.supported = a.kind == Answer::Kind::Ack || a.kind == Answer::Kind::Reply;
        row.replyMs = a.replyMs;
        sheet_.rows.push_back(row);
        return sheet_.rows.back();
    }

    std::string nameOf(const Frame& f) const {
        std::string name;
        NamingContext context;
        context.dialect = link_.dialect();
        nameFrame(turnedFor(link_.dialect(), f), context, name);
        return name;
    }

    void identity() {
        const Answer a = link_.exchange(Frame::make(0x00, 0x11));
        if (a.kind == Answer::Kind::Reply) {
            sheet_.type = a.name;
            typeFamily_ = a.frame.data(0) & 0xF0;
            typeModel_ = a.frame.data(1);
        } else {
            sheet_.type = "(" + a.kindText() + ")";
        }
        const Answer local = link_.exchange(Frame::make(0x00, 0x1D));
        localKnown_ = local.kind == Answer::Kind::Ack;
        DiscoverRow row{"core",
                        "00 11",
                        "Rq Type",
                        a.kindText() + " " + sheet_.type,
                        a.kind == Answer::Kind::Reply,
                        a.replyMs};
        sheet_.rows.push_back(row);
        sheet_.rows.push_back({"core", "00 1D", "Local Enable", local.kindText(),
                               local.kind == Answer::Kind::Ack, local.replyMs});
    }

    // Requests only a video server answers: a clip server's listing and event poll, an AMP
    // server's listing, a VDCP port status.
    void dialects() {
        const Dialect before = link_.dialect();
        link_.setDialect(Dialect::Odetics);
        odetics_ = ask("odetics", Frame::make(0xA0, 0x14)).supported;
        odetics_ = ask("odetics", Frame::make(0xB0, 0x00)).supported && odetics_;
        ask("odetics", Frame::make(0xA0, 0x21));
        link_.setDialect(Dialect::Amp);
        amp_ = ask("amp", Frame::make(0xA0, 0x15)).supported && !odetics_;
        link_.setDialect(before);
        for (const auto& m : {vdcpMessage(0x30, 0x05, {0x01}), vdcpMessage(0x30, 0x06, {0x01})}) {
            if (stopped()) break;
            const Answer a = link_.exchangeBytes(m);
            const std::vector<uint8_t> got = link_.lastBytes();
            DiscoverRow row;
            row.family = "vdcp";
            row.request = hexBytes(m.data(), m.size());
            std::string name;
            vdcpName(m.data(), m.size(), name);
            row.name = name;
            // A VDCP answer: a message that sums to zero, or a Nak of two bytes.
            unsigned sum = 0;
            for (size_t i = 2; i < got.size(); ++i) sum += got[i];
            const bool message = got.size() >= 5 && got[0] == 0x02 &&
                                 got.size() == static_cast<size_t>(got[1]) + 3 && (sum & 0xFF) == 0;
            if (message) {
                vdcpName(got.data(), got.size(), name);
                row.answer = hexBytes(got.data(), got.size()) + "  " + name;
                row.supported = true;
                vdcp_ = true;
            } else if (got.size() == 2 && got[0] == 0x05) {
                row.answer = "VDCP Nak";
                vdcp_ = true;
            } else {
                // A 9-pin machine reads the message as a frame with a bad checksum.
                row.answer = "no VDCP answer (9-pin: " + a.kindText() + ")";
            }
            sheet_.rows.push_back(row);
        }
    }

    // Every transport and preset command the vocabulary names, once, each followed by a stop.
    void motion() {
        for (int group : {0x2, 0x4}) {
            for (int c2 = 0; c2 < 256 && !stopped(); ++c2) {
                const uint8_t code = static_cast<uint8_t>(c2);
                const Frame probe = frameOf(static_cast<uint8_t>(group), code, {});
                std::string name;
                nameFrame(probe, NamingContext{false, false, "-"}, name);
                if (name.empty() || name == "-") continue;
                const bool records = group == 0x2 && (code == 0x02 || code == 0x42 || code == 0x65);
                if (records && !o_.allowRecord) continue;
                // Commands that carry a time or a speed get zeros of their length.
                std::vector<uint8_t> data;
                if (group == 0x2 && (code == 0x31)) data = {0, 0, 0, 0};
                if (group == 0x4 && (code == 0x00 || code == 0x04 || code == 0x05 ||
                                     (code >= 0x14 && code <= 0x17) || code == 0x31))
                    data = {0, 0, 0, 0};
                ask("motion", frameOf(static_cast<uint8_t>(group), code, data));
                if (group == 0x2 && code != 0x00) link_.exchange(Frame::make(0x20, 0x00));
            }
        }
    }

    void decide() {
        sheet_.dialect = vdcp_ ? "vdcp" : odetics_ ? "odetics" : amp_ ? "amp" : "sony";
        // The nearest of the simulator's machines: the same dialect first, then the same
        // device type, then the same answer to local enable.
        int best = -1;
        for (const sim::Personality& p : sim::personalities()) {
            const std::string name = p.name;
            const bool server = name == "odetics" || name == "amp" || name == "vdcp";
            int score = 0;
            if (server ? name == sheet_.dialect : sheet_.dialect == "sony") score += 4;
            if (p.typeFamily == typeFamily_ && p.typeModel == typeModel_) score += 2;
            if (p.hasLocal == localKnown_) score += 1;
            if (score > best) {
                best = score;
                sheet_.nearest = name;
                sheet_.nearestWhy = std::string(score & 4 ? "same dialect" : "other dialect") +
                                    (score & 2 ? ", same device type" : ", other device type") +
                                    (score & 1 ? ", local mode alike" : ", local mode differs");
            }
        }
    }

    Exchanger& link_;
    const DiscoverOptions& o_;
    const volatile std::sig_atomic_t& stop_;
    DiscoverSheet sheet_;
    uint8_t typeFamily_ = 0xFF;
    uint8_t typeModel_ = 0xFF;
    bool localKnown_ = false;
    bool odetics_ = false;
    bool amp_ = false;
    bool vdcp_ = false;
};

std::string ms(double v) {
    if (v < 0) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

}  // namespace

int DiscoverSheet::supported() const {
    int n = 0;
    for (const DiscoverRow& r : rows) n += r.supported;
    return n;
}

std::string discoverText(const DiscoverSheet& s) {
    std::string out = "device sheet of " + s.link + "\n";
    out += "  device type  " + s.type + "\n";
    out += "  dialect      " + s.dialect + "\n";
    out += "  nearest      kt1sim --machine " + s.nearest + " (" + s.nearestWhy + ")\n";
    out += "  supported    " + std::to_string(s.supported()) + " of " +
           std::to_string(s.rows.size()) + " asked\n\n";
    char line[512];
    std::snprintf(line, sizeof line, "  %-8s %-26s %-20s %8s  %s\n", "family", "request", "name",
                  "reply ms", "answer");
    out += line;
    for (const DiscoverRow& r : s.rows) {
        std::snprintf(line, sizeof line, "  %-8s %-26s %-20s %8s  %s%s\n", r.family.c_str(),
                      r.request.c_str(), r.name.c_str(), ms(r.replyMs).c_str(), r.answer.c_str(),
                      r.supported ? "" : "  (not supported)");
        out += line;
    }
    return out;
}

std::string discoverJson(const DiscoverSheet& s) {
    std::string out;
    auto text = [&out](const char* key, const std::string& value, bool first = false) {
        out += first ? "{\"" : ",\"";
        out += key;
        out += "\":";
        appendJsonString(out, value);
    };
    text("link", s.link, true);
    text("type", s.type);
    text("dialect", s.dialect);
    text("nearest", s.nearest);
    text("nearest_why", s.nearestWhy);
    out += ",\"supported\":" + std::to_string(s.supported()) + ",\"rows\":[";
    for (size_t i = 0; i < s.rows.size(); ++i) {
        const DiscoverRow& r = s.rows[i];
        if (i) out += ',';
        text("family", r.family, true);
        text("request", r.request);
        text("name", r.name);
        text("answer", r.answer);
        out += std::string(",\"supported\":") + (r.supported ? "true" : "false");
        out += ",\"reply_ms\":" + (r.replyMs < 0 ? std::string("null") : ms(r.replyMs)) + "}";
    }
    out += "]}\n";
    return out;
}

std::string discoverHtml(const DiscoverSheet& s) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>kt1ctl discover</title>\n<style>body{font-family:sans-serif}"
        "td,th{padding:2px 8px;text-align:left}.no{color:#a00}</style></head><body>\n";
    out += "<h1>Device sheet of " + xml(s.link) + "</h1>\n<table>\n";
    out += "<tr><th>device type</th><td>" + xml(s.type) + "</td></tr>\n";
    out += "<tr><th>dialect</th><td>" + xml(s.dialect) + "</td></tr>\n";
    out += "<tr><th>nearest kt1sim machine</th><td>" + xml(s.nearest) + " (" + xml(s.nearestWhy) +
           ")</td></tr>\n";
    out += "<tr><th>supported</th><td>" + std::to_string(s.supported()) + " of " +
           std::to_string(s.rows.size()) + "</td></tr>\n</table>\n";
    out +=
        "<table>\n<tr><th>family</th><th>request</th><th>name</th><th>reply ms</th>"
        "<th>answer</th></tr>\n";
    for (const DiscoverRow& r : s.rows) {
        out += std::string("<tr") + (r.supported ? "" : " class=\"no\"") + "><td>" + xml(r.family) +
               "</td><td>" + xml(r.request) + "</td><td>" + xml(r.name) + "</td><td>" +
               ms(r.replyMs) + "</td><td>" + xml(r.answer) + "</td></tr>\n";
    }
    out += "</table>\n</body></html>\n";
    return out;
}

int runDiscover(Exchanger& link, const DiscoverOptions& options,
                const volatile std::sig_atomic_t& interrupted, std::string& error) {
    Discover discover(link, options, interrupted);
    const DiscoverSheet sheet = discover.run();
    if (!link.linkError().empty()) {
        error = link.linkError();
        return 1;
    }
    const std::string out = options.json ? discoverJson(sheet) : discoverText(sheet);
    std::fputs(out.c_str(), stdout);
    if (!options.htmlPath.empty() && !writeReportFile(options.htmlPath, discoverHtml(sheet), error))
        return 1;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error = "cannot write the output";
        return 1;
    }
    return interrupted ? 1 : 0;
}

}  // namespace kt1
