// The probe's report as text, JSON, JUnit XML and a self-contained HTML page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/app/json_writer.h"
#include "tools/ctl_probe.h"

namespace kt1 {

namespace {

struct Stats {
    double min = 0, median = 0, p99 = 0, max = 0;
    size_t n = 0;
};

Stats stats(std::vector<double> ms) {
    Stats s;
    s.n = ms.size();
    if (ms.empty()) return s;
    std::sort(ms.begin(), ms.end());
    auto at = [&ms](double q) {
        const size_t i = static_cast<size_t>(q * static_cast<double>(ms.size() - 1) + 0.5);
        return ms[std::min(i, ms.size() - 1)];
    };
    s.min = ms.front();
    s.median = at(0.5);
    s.p99 = at(0.99);
    s.max = ms.back();
    return s;
}

std::string fmt(const char* f, double v) {
    char text[64];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

using Verdict = ProbeCheck::Verdict;

constexpr double kGiveUpMsShown = 50.0;

// "33 of 34 checks passed", with the errors and skips when there are any.
std::string tallyLine(const ProbeReport& r) {
    const int passed = r.count(Verdict::Pass);
    std::string out =
        std::to_string(passed) + " of " + std::to_string(r.checks.size()) + " checks passed";
    if (const int e = r.count(Verdict::Error)) out += ", " + std::to_string(e) + " not judged";
    if (const int s = r.count(Verdict::Skip)) out += ", " + std::to_string(s) + " not testable";
    return out;
}

// How each verdict is written: in the terminal's report, and as a word in JSON and HTML.
struct VerdictNames {
    const char* mark;
    const char* word;
};
constexpr VerdictNames kVerdictNames[] = {
    {"ok", "pass"}, {"FAIL", "fail"}, {"ERR", "error"}, {"skip", "skip"}};

const char* textMark(Verdict v) {
    return kVerdictNames[static_cast<size_t>(v)].mark;
}

}  // namespace

std::string xml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool ProbeReport::allPassed() const {
    return std::all_of(checks.begin(), checks.end(),
                       [](const ProbeCheck& c) { return c.passed(); });
}

int ProbeReport::count(ProbeCheck::Verdict verdict) const {
    return static_cast<int>(
        std::count_if(checks.begin(), checks.end(),
                      [verdict](const ProbeCheck& c) { return c.verdict == verdict; }));
}

std::string probeText(const ProbeReport& r) {
    std::string out = "kt1ctl probe on " + r.link + "\n";
    out += "device type  " +
           (r.type.empty() ? std::string("(none)") : r.type + " (" + r.typeBytes + ")") + "\n";
    out += "status       " +
           (r.status.empty() ? std::string("(none received)")
                             : r.status + (r.tally.empty() ? "" : "  " + r.tally)) +
           "\n";
    if (!r.statusWords.empty()) out += "status bits  " + r.statusWords + "\n";
    if (!r.summary.empty()) out += "\n" + r.summary + "\n";
    out += "\n";
    std::string group;
    for (const ProbeCheck& c : r.checks) {
        if (c.group != group) {
            group = c.group;
            out += group + "\n";
        }
        char line[512];
        std::snprintf(line, sizeof line, "  %-4s %-44s %s\n", textMark(c.verdict), c.name.c_str(),
                      c.detail.c_str());
        out += line;
    }
    out += "\nreply times (ms, from the command's last byte to the answer's first)\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %-36s %6s %7s %7s %7s %7s\n", "reply", "count", "min",
                  "median", "p99", "max");
    out += line;
    for (const ProbeTiming& t : r.timings) {
        const Stats s = stats(t.ms);
        std::snprintf(line, sizeof line, "  %-36.36s %6zu %7.2f %7.2f %7.2f %7.2f\n",
                      t.kind.c_str(), s.n, s.min, s.median, s.p99, s.max);
        out += line;
    }
    out += "\n" + tallyLine(r) + "\n";
    return out;
}

std::string verdictWord(ProbeCheck::Verdict verdict) {
    return kVerdictNames[static_cast<size_t>(verdict)].word;
}

std::string probeJson(const ProbeReport& r) {
    std::string out = "{";
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"link", r.link},
                                     {"version", r.version},
                                     {"options", r.options},
                                     {"started", r.started},
                                     {"type", r.type},
                                     {"typeBytes", r.typeBytes},
                                     {"status", r.status},
                                     {"statusWords", r.statusWords},
                                     {"tally", r.tally},
                                     {"summary", r.summary},
                                     {"precision", r.precision}}) {
        out += out.size() > 1 ? ",\"" : "\"";
        out += key;
        out += "\":";
        appendJsonString(out, value);
    }
    out += ",\"seconds\":" + fmt("%.1f", r.seconds);
    out += ",\"deadlineMs\":" + fmt("%g", r.deadlineMs) +
           ",\"uncertaintyMs\":" + fmt("%g", r.uncertaintyMs);
    out += ",\"passed\":";
    out += r.allPassed() ? "true" : "false";
    out += ",\"checks\":[";
    for (size_t i = 0; i < r.checks.size(); ++i) {
        const ProbeCheck& c = r.checks[i];
        out += i ? ",{\"group\":" : "{\"group\":";
        appendJsonString(out, c.group);
        out += ",\"name\":";
        appendJsonString(out, c.name);
        out += std::string(",\"passed\":") + (c.passed() ? "true" : "false") + ",\"verdict\":\"" +
               verdictWord(c.verdict) + "\",\"detail\":";
        appendJsonString(out, c.detail);
        out += "}";
    }
    out += "],\"timing\":[";
    for (size_t i = 0; i < r.timings.size(); ++i) {
        const Stats s = stats(r.timings[i].ms);
        out += i ? ",{\"reply\":" : "{\"reply\":";
        appendJsonString(out, r.timings[i].kind);
        out += ",\"count\":" + std::to_string(s.n) + ",\"min\":" + fmt("%.3f", s.min) +
               ",\"median\":" + fmt("%.3f", s.median) + ",\"p99\":" + fmt("%.3f", s.p99) +
               ",\"max\":" + fmt("%.3f", s.max) + "}";
    }
    out += "]}\n";
    return out;
}

std::string probeJunit(const ProbeReport& r) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<testsuites>\n<testsuite name=\"kt1ctl probe\" tests=\"" +
           std::to_string(r.checks.size()) + "\" failures=\"" +
           std::to_string(r.count(Verdict::Fail)) + "\" errors=\"" +
           std::to_string(r.count(Verdict::Error)) + "\" skipped=\"" +
           std::to_string(r.count(Verdict::Skip)) + "\" timestamp=\"" + xml(r.started) +
           "\" time=\"" + fmt("%.3f", r.seconds) + "\">\n";
    out += "  <properties>";
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"link", r.link},
                                      {"type", r.type},
                                      {"version", r.version},
                                      {"options", r.options},
                                      {"summary", r.summary}})
        out += "<property name=\"" + std::string(name) + "\" value=\"" + xml(value) + "\"/>";
    out += "</properties>\n";
    for (const ProbeCheck& c : r.checks) {
        out += "  <testcase classname=\"" + xml(c.group) + "\" name=\"" + xml(c.name) +
               "\" time=\"" + fmt("%.3f", c.seconds) + "\">";
        switch (c.verdict) {
            case Verdict::Fail:
                out += "<failure message=\"" + xml(c.detail) + "\">" + xml(c.detail) + "</failure>";
                break;
            case Verdict::Error:
                out += "<error message=\"" + xml(c.detail) + "\">" + xml(c.detail) + "</error>";
                break;
            case Verdict::Skip:
                out += "<skipped message=\"" + xml(c.detail) + "\"/>";
                break;
            case Verdict::Pass:
                out += "<system-out>" + xml(c.detail) + "</system-out>";
                break;
        }
        out += "</testcase>\n";
    }
    out += "</testsuite>\n</testsuites>\n";
    return out;
}

std::string probeHtml(const ProbeReport& r) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>kt1ctl probe: " +
        xml(r.type.empty() ? r.link : r.type) +
        "</title>\n<style>"
        "body{font:14px sans-serif;margin:2em;color:#222}table{border-collapse:collapse;margin:1em "
        "0}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}"
        "td.n{text-align:right}th.h{background:#f4f4f4;width:9em}"
        ".pass{color:#161}.fail{color:#b11;font-weight:bold}.error{color:#a50;font-weight:bold}"
        ".skip{color:#777}.summary{border:2px solid #b11;padding:.5em 1em;font-weight:bold}"
        "code{font:13px monospace}</style></head><body>\n";
    out += "<h1>kt1ctl probe</h1>\n<table>\n";
    auto row = [&out](const char* head, const std::string& value) {
        out += "<tr><th class=\"h\">" + std::string(head) + "</th><td>" + value + "</td></tr>\n";
    };
    row("Date", xml(r.started) + fmt(" (%.1f s)", r.seconds));
    row("Program", "kt1ctl " + xml(r.version));
    row("Options", "<code>" + xml(r.options) + "</code>");
    row("Link", xml(r.link) + (r.precision.empty() ? "" : " (" + xml(r.precision) + ")"));
    row("Device type", r.type.empty() ? std::string("(none)")
                                      : xml(r.type) + " <code>" + xml(r.typeBytes) + "</code>");
    row("Status", r.status.empty()
                      ? std::string("(none received)")
                      : "<code>" + xml(r.status) + "</code> " + xml(r.tally) +
                            (r.statusWords.empty() ? "" : "<br>" + xml(r.statusWords)));
    out += "</table>\n";
    if (!r.summary.empty()) out += "<p class=\"summary\">" + xml(r.summary) + "</p>\n";
    out += "<p class=\"" + std::string(r.allPassed() ? "pass" : "fail") + "\">" +
           xml(tallyLine(r)) +
           "</p>\n<table><tr><th>group</th><th>check</th><th>verdict</th><th>detail</th></tr>\n";
    for (const ProbeCheck& c : r.checks) {
        const std::string word = verdictWord(c.verdict);
        out += "<tr><td>" + xml(c.group) + "</td><td>" + xml(c.name) + "</td><td class=\"" + word +
               "\">" + (c.verdict == Verdict::Pass ? word : std::string(textMark(c.verdict))) +
               "</td><td>" + xml(c.detail) + "</td></tr>\n";
    }
    out += "</table>\n<h2>Reply times</h2>\n";

    // The chart: per kind, a bar from min to max, the median and p99 marked, the deadline and
    // the give-up time drawn across, on a logarithmic axis so that one outlier leaves the
    // others readable.
    double top = 50;
    for (const ProbeTiming& t : r.timings) top = std::max(top, stats(t.ms).max);
    constexpr double kLow = 0.5;  // ms; faster replies sit at the axis' start
    const double decades = std::log10(top * 1.2 / kLow);
    const int rowH = 26, left = 300, width = 560;
    const int height = static_cast<int>(r.timings.size()) * rowH + 50;
    auto x = [&](double ms) {
        return left + std::log10(std::max(ms, kLow) / kLow) / decades * width;
    };
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(left + width + 30) + "\" height=\"" + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\" role=\"img\" aria-label=\"reply "
           "times per kind of reply, logarithmic axis\">\n";
    for (size_t i = 0; i < r.timings.size(); ++i) {
        const Stats s = stats(r.timings[i].ms);
        const double y = 10 + static_cast<double>(i) * rowH;
        out += "<text x=\"4\" y=\"" + fmt("%.0f", y + 15) + "\">" + xml(r.timings[i].kind) +
               "</text>\n";
        out += "<rect x=\"" + fmt("%.1f", x(s.min)) + "\" y=\"" + fmt("%.0f", y + 4) +
               "\" width=\"" + fmt("%.1f", std::max(1.0, x(s.max) - x(s.min))) +
               "\" height=\"14\" fill=\"" + (s.max > r.deadlineMs ? "#e9a0a0" : "#a8c8e8") +
               "\"><title>min " + fmt("%.2f", s.min) + " median " + fmt("%.2f", s.median) +
               " p99 " + fmt("%.2f", s.p99) + " max " + fmt("%.2f", s.max) + " ms</title></rect>\n";
        out += "<line x1=\"" + fmt("%.1f", x(s.median)) + "\" x2=\"" + fmt("%.1f", x(s.median)) +
               "\" y1=\"" + fmt("%.0f", y + 2) + "\" y2=\"" + fmt("%.0f", y + 20) +
               "\" stroke=\"#124\" stroke-width=\"3\"/>\n";
        out += "<line x1=\"" + fmt("%.1f", x(s.p99)) + "\" x2=\"" + fmt("%.1f", x(s.p99)) +
               "\" y1=\"" + fmt("%.0f", y + 4) + "\" y2=\"" + fmt("%.0f", y + 18) +
               "\" stroke=\"#124\" stroke-dasharray=\"2\"/>\n";
    }
    const double axis = 10 + static_cast<double>(r.timings.size()) * rowH;
    for (const auto& [ms, label] :
         {std::pair<double, const char*>{r.deadlineMs, "9 ms"}, {kGiveUpMsShown, "50 ms"}}) {
        out += "<line x1=\"" + fmt("%.1f", x(ms)) + "\" x2=\"" + fmt("%.1f", x(ms)) +
               "\" y1=\"4\" y2=\"" + fmt("%.0f", axis) + "\" stroke=\"#c00\"/>\n";
        out += "<text x=\"" + fmt("%.1f", x(ms) + 3) + "\" y=\"" + fmt("%.0f", axis + 14) +
               "\" fill=\"#c00\">" + label + "</text>\n";
    }
    for (double ms : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
        if (ms > top * 1.2) break;
        out += "<text x=\"" + fmt("%.1f", x(ms)) + "\" y=\"" + fmt("%.0f", axis + 30) +
               "\" fill=\"#666\" text-anchor=\"middle\">" + fmt("%g", ms) + "</text>\n";
    }
    out +=
        "</svg>\n<p>Milliseconds on a logarithmic axis, from the command's last byte to the "
        "answer's first. Bars run from the fastest to the slowest reply; the thick mark is the "
        "median, the dashed one the 99th percentile; red lines the 9 ms deadline and the 50 ms "
        "a controller gives up at.</p>\n<table><tr><th>reply</th><th>count</th>"
        "<th>min</th><th>median</th><th>p99</th><th>max</th></tr>\n";
    for (const ProbeTiming& t : r.timings) {
        const Stats s = stats(t.ms);
        out += "<tr><td>" + xml(t.kind) + "</td><td class=\"n\">" + std::to_string(s.n) +
               "</td><td class=\"n\">" + fmt("%.2f", s.min) + "</td><td class=\"n\">" +
               fmt("%.2f", s.median) + "</td><td class=\"n\">" + fmt("%.2f", s.p99) +
               "</td><td class=\"n\">" + fmt("%.2f", s.max) + "</td></tr>\n";
    }
    out += "</table>\n</body></html>\n";
    return out;
}

}  // namespace kt1
