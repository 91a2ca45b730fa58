#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tools/ctl_probe.h"

namespace kt1 {
namespace {

using V = ProbeCheck::Verdict;

// A report with one check of each verdict, texts that need escaping, and reply times of which
// one kind has a single 100 ms outlier.
ProbeReport sample() {
    ProbeReport r;
    r.link = "serial /dev/pts/7";
    r.version = "0.1.0";
    r.options = "--allow-motion --polls 20 --timeout 200";
    r.started = "2027-01-03T01:00:00Z";
    r.seconds = 12.5;
    r.type = "BVW-75 PAL";
    r.summary = "the line echoes: <two-wire> & more";
    r.checks = {{"line", "echo", V::Fail, "00 11 came back \"twice\"", 0.1},
                {"protocol", "Nak 04 on a bad checksum", V::Error, "not judged", 0.2},
                {"protocol", "Nak 80 on a 12 ms gap", V::Skip, "not testable", 0.0},
                {"timing", "every reply within 50 ms", V::Pass, "the slowest 100.0 ms", 0.0}};
    r.timings = {{"74 04 LTC", {2.0, 2.1, 2.2}}, {"7F 20 Status", {4.0, 4.1, 100.0}}};
    return r;
}

// Errors and skips are counted apart from failures, every check is a test case with its
// detail, and the run's date, version, options and link go with it.
TEST(ProbeReport, JunitCountsEachVerdictAndCarriesTheRun) {
    const ProbeReport r = sample();
    const std::string xml = probeJunit(r);
    EXPECT_NE(xml.find("tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\" "
                       "timestamp=\"2027-01-03T01:00:00Z\" time=\"12.500\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<failure message=\"00 11 came back &quot;twice&quot;\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<error message=\"not judged\">"), std::string::npos);
    EXPECT_NE(xml.find("<skipped message=\"not testable\"/>"), std::string::npos);
    EXPECT_NE(xml.find("value=\"the line echoes: &lt;two-wire&gt; &amp; more\""),
              std::string::npos);
    EXPECT_NE(xml.find("name=\"options\" value=\"--allow-motion --polls 20 --timeout 200\""),
              std::string::npos);
    EXPECT_FALSE(r.allPassed());
    EXPECT_EQ(probeText(r).substr(probeText(r).rfind("\n1 of")),
              "\n1 of 4 checks passed, 1 not judged, 1 not testable\n");
}

// The chart's axis is logarithmic: a 100 ms outlier leaves the 2 ms and the 4 ms medians far
// apart (on a linear axis to 110 ms they would lie 10 pixels apart).
TEST(ProbeReport, HtmlChartKeepsBarsReadableBesideAnOutlier) {
    const std::string html = probeHtml(sample());
    const std::regex median("<line x1=\"([0-9.]+)\"[^>]*stroke-width=\"3\"");
    std::vector<double> x;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), median);
         it != std::sregex_iterator(); ++it)
        x.push_back(std::stod((*it)[1]));
    ASSERT_EQ(x.size(), 2u);
    EXPECT_GT(x[1] - x[0], 50.0);
    for (const char* text :
         {"2027-01-03T01:00:00Z", "kt1ctl 0.1.0", "serial /dev/pts/7", "BVW-75 PAL",
          "logarithmic axis", "the line echoes: &lt;two-wire&gt; &amp; more"})
        EXPECT_NE(html.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace kt1
