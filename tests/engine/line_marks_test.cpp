// The parity-marking decoder of a serial receiver and the merger of two tap receivers.

#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/read_stamp.h"
#include "engine/health/line_health.h"
#include "engine/link/parity_marks.h"
#include "engine/link/tap_merger.h"
#include "engine/tables/command_tables.h"
#include "engine/trace/trace_ring.h"
#include "test_support.h"

namespace kt1::test {
namespace {

// A read stamped at this many microseconds on the steady clock.
ReadStamp at(int64_t micros) {
    return ReadStamp{micros, kNoStamp, kNoStamp};
}

// Records the decoder's output as text: good bytes as hex, errors as "!XX".
struct MarkLog : ParityMarkDecoder::Sink {
    std::string out;
    void data(const uint8_t* b, size_t n) override {
        for (size_t i = 0; i < n; ++i) {
            std::string t;
            appendHex(t, b[i]);
            out += t + " ";
        }
    }
    void error(uint8_t byte, LineError e) override {
        std::string t;
        appendHex(t, byte);
        out += (e == LineError::Break ? "break " : "!" + t + " ");
    }
    static void appendHex(std::string& t, uint8_t b) {
        static const char* d = "0123456789ABCDEF";
        t += d[b >> 4];
        t += d[b & 15];
    }
};

TEST(ParityMarks, DecodesMarkingsAcrossAnyCut) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"20 01 21", "20 01 21 "},     {"20 FF 00 01 21", "20 !01 21 "},
        {"FF FF 10 01", "FF 10 01 "},  {"FF 00 00 20", "break 20 "},
        {"FF 00 FF FF FF", "!FF FF "}, {"FF 20 01", "FF 20 01 "},  // not a marking: kept as it came
    };
    for (const Case& c : cases) {
        const auto in = bytes(c.in);
        // Whole, and cut at every place into two reads.
        for (size_t cutAt = 0; cutAt <= in.size(); ++cutAt) {
            SCOPED_TRACE(std::string(c.in) + " cut at " + std::to_string(cutAt));
            ParityMarkDecoder d;
            MarkLog log;
            d.decode(in.data(), cutAt, log);
            d.decode(in.data() + cutAt, in.size() - cutAt, log);
            EXPECT_EQ(log.out, c.out);
        }
    }
}

TEST(ParityMarks, MarkedBytesReachTheAnalyserAsCountedTraceLines) {
    FakeHost host;
    Analyser a(host);
    struct Into : ParityMarkDecoder::Sink {
        Analyser& a;
        explicit Into(Analyser& an) : a(an) {}
        void data(const uint8_t* b, size_t n) override { a.receive(b, n, at(1000)); }
        void error(uint8_t byte, LineError e) override { a.lineError(byte, e); }
    } into(a);
    ParityMarkDecoder d;
    const auto in = bytes("20 01 21 FF 00 5A 10 01 11");
    d.decode(in.data(), in.size(), into);
    EXPECT_EQ(a.aciaErrors(), 1);
    const TraceRing& r = a.traceRing();
    ASSERT_EQ(r.size(), 3);
    EXPECT_NE(std::string(r.line(0)).find("C: 20 01 21 "), std::string::npos);
    EXPECT_EQ(std::string(r.line(1)), "5A parity error");
    EXPECT_NE(std::string(r.line(2)).find("D: 10 01 11 "), std::string::npos);
}

struct Collect : TapMerger::Sink {
    std::vector<std::pair<std::string, int64_t>> out;
    // Each run of one read with the time of its last byte.
    void deliver(const uint8_t* b, size_t n, const ReadStamp& stamp, int64_t after) override {
        std::string t;
        for (size_t i = 0; i < n; ++i) {
            MarkLog::appendHex(t, b[i]);
            t += ' ';
        }
        out.emplace_back(t, stamp.steadyMicros - charactersMicros(after));
    }
};

TEST(TapMerger, FramesStandWholeInTheOrderTheyCompleted) {
    Collect c;
    TapMerger m(c);
    // The controller's position request and the machine's reply overlap in time.
    const auto cmd = bytes("61 0C 01 6E");
    const auto reply = bytes("74 04 00 00 00 01 79");
    m.receive(0, cmd.data(), 2, at(100));
    m.receive(1, reply.data(), 1, at(150));  // the machine starts before the command ends
    m.receive(0, cmd.data() + 2, 2, at(200));
    m.receive(1, reply.data() + 1, 6, at(300));
    // Noise on the machine side passes alone, then the next frame.
    const auto noisy = bytes("01 10 01 11");
    m.receive(1, noisy.data(), noisy.size(), at(400));
    // Each frame goes on whole, each byte with its own read's time.
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"61 0C ", 100},    {"01 6E ", 200},   {"74 ", 150}, {"04 00 00 00 01 79 ", 300},
        {"01 ", 400 - 859}, {"10 01 11 ", 400}};
    EXPECT_EQ(c.out, expected);
}

TEST(TapMerger, AFrameReadBeforeTheTailOfOneBegunEarlierWaitsForIt) {
    Collect c;
    TapMerger m(c);
    const auto reply = bytes("74 04 00 00 00 01 79");
    const auto status = bytes("61 20 0F 90");
    // The next command is read whole before the last bytes of the reply that came first.
    m.receive(1, reply.data(), 4, at(1000));
    m.receive(0, status.data(), 4, at(2000));
    EXPECT_TRUE(c.out.empty());
    m.receive(1, reply.data() + 4, 3, at(2100));
    // A reply that stalls holds the next command back only until a read shows it stalled.
    m.receive(1, reply.data(), 2, at(50000));
    m.receive(0, status.data(), 4, at(51000));
    m.receive(0, status.data(), 4, at(50000 + TapMerger::kStallMicros));
    // At the end of the input nothing waits any more, and what never became a frame goes on
    // byte by byte.
    m.receive(0, status.data(), 4, at(70000));
    m.receive(1, reply.data(), 2, at(69000));
    m.receive(0, status.data(), 4, at(71000));
    const size_t beforeEnd = c.out.size();
    m.finish();
    const std::vector<std::pair<std::string, int64_t>> expected = {
        {"74 04 00 00 ", 1000},  {"00 01 79 ", 2100},     {"61 20 0F 90 ", 2000},
        {"61 20 0F 90 ", 51000}, {"61 20 0F 90 ", 60000}, {"61 20 0F 90 ", 70000},
        {"74 ", 50000 - 286},    {"04 ", 50000},          {"74 ", 69000 - 286},
        {"04 ", 69000},          {"61 20 0F 90 ", 71000}};
    EXPECT_EQ(beforeEnd, 6u);
    EXPECT_EQ(c.out, expected);
}

TEST(TapMerger, FramesOfReadsThatReturnedTogetherGoInTheLinksOrder) {
    // Both receivers ready at once: their stamps say nothing of which frame ended first.
    struct Case {
        const char* before;  // the frame handed on last, from the controller's side (0) or not
        int beforeSide;
        const char* expected;
    };
    const Case cases[] = {
        // After a command its reply ended first, then came the next command.
        {"61 0C 01 6E", 0, "74 04 00 00 00 01 79 |61 20 0F 90 |"},
        // After a reply the next command ended first, then its reply.
        {"74 04 00 00 00 01 79", 1, "61 20 0F 90 |74 04 00 00 00 01 79 |"},
    };
    const auto reply = bytes("74 04 00 00 00 01 79");
    const auto status = bytes("61 20 0F 90");
    for (const Case& c : cases) {
        Collect got;
        TapMerger m(got);
        const auto before = bytes(c.before);
        m.receive(c.beforeSide, before.data(), before.size(), at(1000));
        got.out.clear();
        m.receive(0, status.data(), status.size(), at(14000), true);
        m.receive(1, reply.data(), reply.size(), at(14010));
        std::string order;
        for (const auto& piece : got.out) order += piece.first + "|";
        EXPECT_EQ(order, c.expected) << c.before;
    }
}

TEST(TapMerger, FeedsTheAnalyserReplyTimesFromCommandEndToReplyStart) {
    FakeHost host;
    Analyser a(host);
    struct Into : TapMerger::Sink {
        Analyser& a;
        explicit Into(Analyser& an) : a(an) {}
        void deliver(const uint8_t* b, size_t n, const ReadStamp& s, int64_t after) override {
            a.receive(b, n, s, after);
        }
    } into(a);
    TapMerger m(into);
    const auto cmd = bytes("20 01 21");
    const auto ack = bytes("10 01 11");
    m.receive(0, cmd.data(), 1, at(1000));
    m.receive(0, cmd.data() + 1, 2, at(2000));
    m.receive(1, ack.data(), 1, at(14000));
    m.receive(1, ack.data() + 1, 2, at(15000));
    EXPECT_EQ(a.tables().noReplyCount(), 0);
    EXPECT_EQ(a.health().timing().all().minMicros(), 12000);
    EXPECT_EQ(a.health().timing().late(), 1);
}

}  // namespace
}  // namespace kt1::test
