// The probe's report as text, JSON, JUnit XML and a self-contained HTML page.
#include <algorithm>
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


int failures(const ProbeReport& r) {
    int n = 0;
    for (const ProbeCheck& c : r.checks) n += !c.passed;
    return n;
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

std::string probeText(const ProbeReport& r) {
    std::string out = "kt1ctl probe on " + r.link + "\n";
    out += "device type  " +
           (r.type.empty() ? std::string("(none)") : r.type + " (" + r.typeBytes + ")") + "\n";
    out += "status       " + r.status + (r.tally.empty() ? "" : "  " + r.tally) + "\n\n";
    std::string group;
    for (const ProbeCheck& c : r.checks) {
        if (c.group != group) {
            group = c.group;
            out += group + "\n";
        }
        char line[512];
        std::snprintf(line, sizeof line, "  %-4s %-44s %s\n", c.passed ? "ok" : "FAIL",
                      c.name.c_str(), c.detail.c_str());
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
    const int failed = failures(r);
    out += "\n" + std::to_string(r.checks.size() - static_cast<size_t>(failed)) + " of " +
           std::to_string(r.checks.size()) + " checks passed\n";
    return out;
}

std::string probeJson(const ProbeReport& r) {
    std::string out = "{\"link\":";
    appendJsonString(out, r.link);
    out += ",\"type\":";
    appendJsonString(out, r.type);
    out += ",\"typeBytes\":\"" + r.typeBytes + "\",\"status\":\"" + r.status + "\",\"tally\":";
    appendJsonString(out, r.tally);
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
        out += std::string(",\"passed\":") + (c.passed ? "true" : "false") + ",\"detail\":";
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
           std::to_string(r.checks.size()) + "\" failures=\"" + std::to_string(failures(r)) +
           "\">\n";
    out += "  <properties><property name=\"link\" value=\"" + xml(r.link) +
           "\"/><property name=\"type\" value=\"" + xml(r.type) + "\"/></properties>\n";
    for (const ProbeCheck& c : r.checks) {
        out += "  <testcase classname=\"" + xml(c.group) + "\" name=\"" + xml(c.name) + "\">";
        if (!c.passed)
            out += "<failure message=\"" + xml(c.detail) + "\"/>";
        else
            out += "<system-out>" + xml(c.detail) + "</system-out>";
        out += "</testcase>\n";
    }
    out += "</testsuite>\n</testsuites>\n";
    return out;
}

std::string probeHtml(const ProbeReport& r) {
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>kt1ctl probe</title>\n<style>"
        "body{font:14px sans-serif;margin:2em;color:#222}table{border-collapse:collapse;margin:1em "
        "0}"
        "td,th{border:1px solid #ccc;padding:3px 8px;text-align:left}td.n{text-align:right}"
        ".ok{color:#161}.fail{color:#b11;font-weight:bold}code{font:13px monospace}"
        "</style></head><body>\n";
    out += "<h1>kt1ctl probe</h1>\n<p>Link: " + xml(r.link) + "<br>Device type: " + xml(r.type) +
           " <code>" + xml(r.typeBytes) + "</code><br>Status: <code>" + xml(r.status) + "</code> " +
           xml(r.tally) + "</p>\n";
    const int failed = failures(r);
    out +=
        "<p class=\"" + std::string(failed ? "fail" : "ok") + "\">" +
        std::to_string(r.checks.size() - static_cast<size_t>(failed)) + " of " +
        std::to_string(r.checks.size()) +
        " checks "
        "passed</p>\n<table><tr><th>group</th><th>check</th><th>verdict</th><th>detail</th></tr>\n";
    for (const ProbeCheck& c : r.checks) {
        out += "<tr><td>" + xml(c.group) + "</td><td>" + xml(c.name) + "</td><td class=\"" +
               (c.passed ? "ok\">pass" : "fail\">FAIL") + "</td><td>" + xml(c.detail) +
               "</td></tr>\n";
    }
    out += "</table>\n<h2>Reply times</h2>\n";

    // The chart: per kind, a bar from min to max, the median and p99 marked, the deadline a line.
    double top = r.deadlineMs + r.uncertaintyMs;
    for (const ProbeTiming& t : r.timings) top = std::max(top, stats(t.ms).max);
    top = top * 1.1;
    const int rowH = 26, left = 300, width = 520;
    const int height = static_cast<int>(r.timings.size()) * rowH + 40;
    auto x = [&](double ms) { return left + ms / top * width; };
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(left + width + 20) + "\" height=\"" + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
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
    out += "<line x1=\"" + fmt("%.1f", x(r.deadlineMs)) + "\" x2=\"" +
           fmt("%.1f", x(r.deadlineMs)) + "\" y1=\"4\" y2=\"" + fmt("%.0f", axis) +
           "\" stroke=\"#c00\"/>\n";
    out += "<text x=\"" + fmt("%.1f", x(r.deadlineMs) + 3) + "\" y=\"" + fmt("%.0f", axis + 14) +
           "\" fill=\"#c00\">9 ms</text>\n";
    for (int ms = 0; ms <= static_cast<int>(top); ms += top > 40 ? 20 : 2) {
        out += "<text x=\"" + fmt("%.1f", x(ms)) + "\" y=\"" + fmt("%.0f", axis + 28) +
               "\" fill=\"#666\">" + std::to_string(ms) + "</text>\n";
    }
    out +=
        "</svg>\n<p>Bars run from the fastest to the slowest reply; the thick mark is the median, "
        "the dashed one "
        "the 99th percentile; the red line the 9 ms "
        "deadline.</p>\n<table><tr><th>reply</th><th>count</th>"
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
