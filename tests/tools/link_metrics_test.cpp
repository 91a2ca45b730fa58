// The metrics of kt1dump and kt1: the figures a link's frames leave in the exposition, and the
// addresses
// --metrics takes.
#include "metrics/link_metrics.h"

#include <prometheus/metric_family.h>

#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/session.h"
#include "test_support.h"

namespace kt1 {
namespace {

using Labels = std::map<std::string, std::string>;

// The value of the sample of `name` whose labels include `labels`; -1 when there is none.
double sample(const std::vector<prometheus::MetricFamily>& families, const std::string& name,
              const Labels& labels = {}) {
    for (const auto& family : families) {
        if (family.name != name) continue;
        for (const auto& m : family.metric) {
            Labels have;
            for (const auto& l : m.label) have[l.name] = l.value;
            bool all = true;
            for (const auto& [k, v] : labels) all = all && have.count(k) && have[k] == v;
            if (!all) continue;
            if (family.type == prometheus::MetricType::Histogram)
                return static_cast<double>(m.histogram.sample_count);
            return family.type == prometheus::MetricType::Counter ? m.counter.value : m.gauge.value;
        }
    }
    return -1;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The reply-time histogram of a kind of command; nullptr when there is none.
const prometheus::ClientMetric* histogram(const std::vector<prometheus::MetricFamily>& families,
                                          const std::string& group, const std::string& cmd2) {
    for (const auto& family : families) {
        if (family.name != "kt1_reply_seconds") continue;
        for (const auto& m : family.metric) {
            Labels have;
            for (const auto& l : m.label) have[l.name] = l.value;
            if (have["group"] == group && have["cmd2"] == cmd2) return &m;
        }
    }
    return nullptr;
}

struct MetricsRig : test::Rig {
    LinkMetrics metrics{session, "deck 1"};
    int64_t micros = 1'000'000;
    MetricsRig() { session.addListener(metrics); }
    // One live read, `after` microseconds after the previous one.
    void read(int64_t after, const std::vector<uint8_t>& b) {
        micros += after;
        session.interfaceRead(b.data(), b.size(), ReadStamp{micros, micros, kNoStamp});
    }
    void read(int64_t after, const std::string& hex) { read(after, test::bytes(hex)); }
    // A reply whose first byte comes `after` microseconds after the previous read (which the
    // read of the whole frame returns a character's time per further byte later).
    void reply(int64_t after, const std::vector<uint8_t>& b) {
        micros += after;
        const int64_t at = micros + charactersMicros(static_cast<int64_t>(b.size()) - 1);
        session.interfaceRead(b.data(), b.size(), ReadStamp{at, at, kNoStamp});
    }
    void reply(int64_t after, const std::string& hex) { reply(after, test::bytes(hex)); }
    // What a scrape sees once the link has gone quiet.
    std::vector<prometheus::MetricFamily> quietCollect() {
        metrics.quiet();
        return metrics.collect();
    }
};

TEST(LinkMetrics, aPolledLinkLeavesItsFiguresInTheExposition) {
    MetricsRig rig;
    EXPECT_EQ(sample(rig.metrics.collect(), "kt1_link_up"), 0);
    EXPECT_EQ(sample(rig.metrics.collect(), "kt1_status_local"), -1) << "no status seen yet";
    rig.read(0, "61 0C 01 6E");
    rig.reply(5000, "74 04 10 20 30 01 D9");  // in 5 ms: 01:30:20:10
    rig.read(2000, "61 20 0F 90");
    // In 12 ms, late: local, servo locked.
    rig.reply(12000, test::frameBytes(0x7F, 0x20, {0x01, 0x00, 0x80}));
    rig.read(2000, "20 01 21");
    rig.read(2000, "20 00 20");      // the Play got no reply
    rig.reply(3000, "11 12 14 37");  // Nak: checksum and parity
    const auto f = rig.quietCollect();

    EXPECT_EQ(sample(f, "kt1_link_up", {{"link", "deck 1"}}), 1);
    EXPECT_EQ(sample(f, "kt1_frames_total", {{"table", "short_commands"}}), 4);
    EXPECT_EQ(sample(f, "kt1_frames_total", {{"table", "long_messages"}}), 1);
    EXPECT_EQ(sample(f, "kt1_frames_total", {{"table", "short_replies"}}), 2);
    EXPECT_EQ(sample(f, "kt1_kind_frames_total", {{"group", "6"}, {"cmd2", "0C"}}), 1);
    EXPECT_EQ(
        sample(f, "kt1_kind_frames_total", {{"group", "2"}, {"cmd2", "01"}, {"name", "Play"}}), 1);
    // Reply times per kind of command, the late one counted; the Stop's Nak is timed too.
    EXPECT_EQ(sample(f, "kt1_reply_seconds", {{"group", "6"}, {"cmd2", "0C"}}), 1);
    EXPECT_EQ(sample(f, "kt1_reply_seconds", {{"group", "6"}, {"cmd2", "20"}}), 1);
    EXPECT_EQ(sample(f, "kt1_reply_seconds", {{"group", "2"}, {"cmd2", "00"}}), 1);
    EXPECT_EQ(sample(f, "kt1_late_replies_total"), 1);
    EXPECT_EQ(sample(f, "kt1_no_reply_total"), 1);
    EXPECT_EQ(sample(f, "kt1_naks_total", {{"reason", "checksum"}}), 1);
    EXPECT_EQ(sample(f, "kt1_naks_total", {{"reason", "parity"}}), 1);
    EXPECT_EQ(sample(f, "kt1_naks_total", {{"reason", "timeout"}}), 0);
    EXPECT_EQ(sample(f, "kt1_naks_total", {{"reason", "bit1"}}), -1) << "shown once seen";
    EXPECT_EQ(sample(f, "kt1_status_local"), 1);
    EXPECT_EQ(sample(f, "kt1_status_servo_lock"), 1);
    EXPECT_EQ(sample(f, "kt1_status_no_media"), 0);
    EXPECT_EQ(sample(f, "kt1_status_hard_error"), 0);
    EXPECT_DOUBLE_EQ(sample(f, "kt1_position_seconds"), 3600 + 30 * 60 + 20 + 10.0 / 30);

    rig.metrics.linkEnded();
    EXPECT_EQ(sample(rig.metrics.collect(), "kt1_link_up"), 0);
}

// Up is the source being open, receiving is frames coming: a quiet link that is connected is
// up and not receiving, and the device type reads "unknown" until a reply names it.
TEST(LinkMetrics, linkStatesTellConnectedFromReceiving) {
    test::Rig rig;
    LinkMetrics metrics{rig.session, "deck 1"};
    rig.session.addListener(metrics);
    auto states = [&] {
        const auto f = metrics.collect();
        return std::pair{sample(f, "kt1_link_up"), sample(f, "kt1_link_receiving")};
    };
    EXPECT_EQ(states(), std::pair(0.0, 0.0)) << "before the source opened";
    EXPECT_EQ(sample(metrics.collect(), "kt1_device_info", {{"device_type", "unknown"}}), 1);
    metrics.linkOpened();
    EXPECT_EQ(states(), std::pair(1.0, 0.0)) << "connected, nothing received";
    auto read = [&](const std::vector<uint8_t>& b) {
        const int64_t now = readStampMicros();
        rig.session.interfaceRead(b.data(), b.size(),
                                  ReadStamp{now, now, kNoStamp, StampPrecision::network()});
    };
    read(test::bytes("00 11 11"));  // the device-type request, answered: type 20 25
    read(test::frameBytes(0x12, 0x11, {0x20, 0x25}));
    read(test::bytes("20 01 21"));  // a later read settles the frames of the one before
    metrics.quiet();
    EXPECT_EQ(states(), std::pair(1.0, 1.0));
    EXPECT_EQ(sample(metrics.collect(), "kt1_device_info", {{"device_type", "unknown"}}), -1);
    metrics.linkEnded();
    EXPECT_EQ(states(), std::pair(0.0, 0.0)) << "a link that ended receives nothing";
    EXPECT_EQ(sample(metrics.collect(), "kt1_stamp_uncertainty_seconds"), kInf)
        << "an interface's network reads have no known bound";
}

// The bucket of one reply time, as the exposition's cumulative counts place it: a time on a
// bound belongs to that bound's bucket, one microsecond more to the next.
TEST(LinkMetrics, replyTimesLandInTheirBuckets) {
    const std::vector<std::pair<int64_t, double>> cases = {
        {0, 0.001},   {1000, 0.001}, {1001, 0.002},  {12000, 0.012}, {12001, 0.016},
        {99999, 0.1}, {100000, 0.1}, {100001, kInf}, {900000, kInf},
    };
    for (const auto& [micros, bound] : cases) {
        MetricsRig rig;
        rig.read(0, "61 0C 01 6E");
        rig.reply(micros, "74 04 10 20 30 01 D9");
        const auto families = rig.quietCollect();
        const prometheus::ClientMetric* m = histogram(families, "6", "0C");
        ASSERT_NE(m, nullptr) << micros;
        EXPECT_EQ(m->histogram.sample_count, 1u) << micros;
        EXPECT_DOUBLE_EQ(m->histogram.sample_sum, static_cast<double>(micros) * 1e-6) << micros;
        for (const auto& b : m->histogram.bucket)
            EXPECT_EQ(b.cumulative_count, b.upper_bound >= bound ? 1u : 0u)
                << micros << " us, bucket " << b.upper_bound;
    }
}

TEST(LinkMetrics, breachesOfTheControllersRulesAreCounted) {
    MetricsRig rig;
    rig.read(0, "61 0C");
    rig.read(12000, "01 6E");       // a pause of 12 ms inside the command
    rig.read(2000, "61 0C 01 6E");  // before the first one's reply
    rig.read(3000, "11 12 20 43");  // Nak: overrun
    rig.read(3000, "61 0C 01 6E");  // 3 ms after the Nak
    const auto f = rig.quietCollect();
    for (const char* rule : {"byte_gap", "overrun", "nak_pause"})
        EXPECT_EQ(sample(f, "kt1_controller_breaches_total", {{"rule", rule}}), 1) << rule;
}

// The decoder publishes at a read 100 ms after its last publish (what the reads before it
// left), when the link goes quiet, and when it ends; a scrape in between sees the last one.
TEST(LinkMetrics, figuresFollowTheLinkWithinAPublishInterval) {
    MetricsRig rig;
    auto commands = [&] {
        return sample(rig.metrics.collect(), "kt1_frames_total", {{"table", "short_commands"}});
    };
    rig.read(0, "20 00 20");
    EXPECT_EQ(commands(), 0) << "the first read publishes what came before it";
    EXPECT_EQ(sample(rig.metrics.collect(), "kt1_link_up"), 1);
    rig.read(50'000, "20 00 20");
    EXPECT_EQ(commands(), 0) << "50 ms after a publish";
    rig.read(50'000, "20 00 20");
    EXPECT_EQ(commands(), 2) << "100 ms after: the reads before this one";
    rig.metrics.quiet();
    EXPECT_EQ(commands(), 3);
    rig.read(1000, "20 00 20");
    rig.metrics.linkEnded();
    EXPECT_EQ(commands(), 4);
    EXPECT_EQ(sample(rig.metrics.collect(), "kt1_link_up"), 0);
    EXPECT_EQ(sample(rig.metrics.collect(), "kt1_no_reply_total"), 3);
}

// The tables' own no-reply count wraps at 100 and clearing them empties it; the counter does
// neither.
TEST(LinkMetrics, commandsWithoutReplyNeverWrap) {
    MetricsRig rig;
    for (int i = 0; i < 120; ++i) rig.read(1000, "20 00 20");
    rig.analyser.clear();
    rig.read(1000, "20 00 20");
    EXPECT_EQ(sample(rig.quietCollect(), "kt1_no_reply_total"), 120);
}

// A clip server read as a tape machine counts its answers as commands without reply; read in
// its dialect (here found by auto) it counts none, and the exposition says which it was.
TEST(LinkMetrics, noReplyFollowsTheDialectItNames) {
    for (const bool automatic : {false, true}) {
        MetricsRig rig;
        if (automatic) rig.analyser.setDialect(Dialect::Sony, true);
        for (int i = 0; i < 3; ++i) {
            rig.read(1000, "B0 00 B0");  // an event poll
            rig.read(3000, "90 00 90");  // none waiting
            rig.read(1000, "A0 15 B5");  // the next clip
            rig.read(3000, "80 14 94");  // none left
        }
        const auto f = rig.quietCollect();
        EXPECT_EQ(sample(f, "kt1_no_reply_total"), automatic ? 0 : 3);
        EXPECT_EQ(sample(f, "kt1_dialect_info", {{"dialect", automatic ? "odetics" : "sony"}}), 1);
    }
}

// A VDCP link's commands are timed in histograms of their own (their group marked V, never
// a 9-pin group's), judged late as 9-pin replies are, and counted without reply.
TEST(LinkMetrics, vdcpCommandsAreTimedAndCountedWithoutReply) {
    MetricsRig rig;
    rig.read(1000, "02 02 10 01 EF");  // Play
    rig.reply(3000, "04");
    rig.read(1000, "02 03 30 06 01 C9");  // Rq Position: its return is late
    rig.reply(12000, "02 07 30 86 01 00 00 00 01 48");
    rig.read(1000, "02 02 10 00 F0");  // Stop: no answer before the next Play
    rig.read(50000, "02 02 10 01 EF");
    rig.reply(3000, "04");
    const auto f = rig.quietCollect();
    EXPECT_EQ(
        sample(f, "kt1_reply_seconds", {{"group", "V1"}, {"cmd2", "01"}, {"name", "VDCP Play"}}),
        2);
    EXPECT_EQ(sample(f, "kt1_reply_seconds", {{"group", "V3"}, {"cmd2", "06"}}), 1);
    EXPECT_EQ(sample(f, "kt1_reply_seconds", {{"group", "1"}, {"cmd2", "01"}}), -1);
    EXPECT_EQ(sample(f, "kt1_late_replies_total"), 1);
    EXPECT_EQ(sample(f, "kt1_no_reply_total"), 1);
    EXPECT_EQ(sample(f, "kt1_dialect_info", {{"dialect", "vdcp"}}), 1);
}

TEST(LinkMetrics, kindNamesStayOnePerCode) {
    MetricsRig rig;
    // Two unlisted transport commands would be named by their lines; their label is not.
    rig.read(0, "20 7E 9E");
    rig.read(1000, "21 7E 05 A4");
    rig.read(1000, "11 12 00 23");  // a Nak with no reason bit
    const auto f = rig.quietCollect();
    EXPECT_EQ(
        sample(f, "kt1_kind_frames_total", {{"group", "2"}, {"cmd2", "7E"}, {"name", "unlisted"}}),
        2);
    EXPECT_EQ(sample(f, "kt1_naks_total", {{"reason", "none"}}), 1);
}

TEST(LinkMetrics, metricsAddressesListenOnLoopbackUnlessGiven) {
    const std::vector<std::pair<std::string, std::string>> good = {
        {"9401", "127.0.0.1:9401"},
        {"0", "127.0.0.1:0"},
        {"localhost:80", "127.0.0.1:80"},
        {"0.0.0.0:9401", "0.0.0.0:9401"},
        {"192.168.1.5:65535", "192.168.1.5:65535"},
    };
    for (const auto& [value, listen] : good) {
        std::string got;
        EXPECT_EQ(parseMetricsAddress(value, got), "") << value;
        EXPECT_EQ(got, listen) << value;
    }
    for (const std::string bad : {"", ":9401", "9401:", "65536", "-1", "host:9401", "::1:9401",
                                  "[::1]:9401", "1.2.3:80", "127.0.0.1:80x"}) {
        std::string got;
        EXPECT_NE(parseMetricsAddress(bad, got), "") << bad;
    }
}

}  // namespace
}  // namespace kt1
