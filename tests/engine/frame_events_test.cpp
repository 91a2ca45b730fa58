// Frame events carry their bytes' times; exchanges pair each command with its answer.

#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/exchange.h"
#include "engine/base/frame_event.h"
#include "engine/health/line_health.h"
#include "test_support.h"

namespace kt1::test {
namespace {

struct Read {
    int64_t micros;
    const char* bytes;
};

// Hears every event of the analyser, in order, as short texts.
struct Events : FrameListener {
    std::vector<FrameEvent> frames;  // frame is a reference: only its times are kept
    std::vector<Frame> frameBytes;
    std::vector<Exchange> exchanges;
    std::vector<std::string> order;
    void frameHandled(const FrameEvent& e) override {
        frames.push_back(e);
        frameBytes.push_back(e.frame);
        order.push_back(
            "frame " + std::to_string(e.number) +
            (e.exchange ? " answers " + std::to_string(e.exchange->commandNumber) : std::string()));
    }
    void exchange(const Exchange& x) override {
        exchanges.push_back(x);
        order.push_back("exchange " + std::to_string(x.commandNumber) + " " +
                        (x.answered() ? std::to_string(x.answerNumber) : "none"));
    }
    void byteSkipped(uint8_t, const ByteTime& t) override {
        order.push_back("skipped at " + std::to_string(t.steadyMicros));
    }
    void finish() override { order.push_back("finish"); }
};

struct Rig {
    FakeHost host;
    Analyser analyser{host};
    Events events;
    Rig() { analyser.addListener(events); }
    void feed(const std::vector<Read>& reads, StampPrecision precision = {}) {
        for (const Read& r : reads) {
            const auto b = bytes(r.bytes);
            analyser.receive(
                b.data(), b.size(),
                ReadStamp{r.micros, 1'700'000'000'000'000 + r.micros, kNoStamp, precision});
        }
    }
};

constexpr int64_t kByte = 286;  // a character's time, rounded as the engine rounds it

TEST(FrameEvents, EachFrameIsTimedByTheReadsItsBytesCameIn) {
    struct Case {
        const char* what;
        std::vector<Read> reads;
        int frame;  // which frame (0-based) is checked
        int64_t first, last, gap;
    };
    const Case cases[] = {
        // A read returns once its last byte is in: the bytes before came a character apart.
        {"a whole reply in one read", {{10000, "74 04 00 00 00 01 79"}}, 0, 10000 - 1719, 10000, 0},
        {"a frame split over two reads",
         {{1000, "61 0C"}, {9000, "01 6E"}},
         0,
         1000 - kByte,
         9000,
         9000 - kByte - 1000 - kByte},
        // The Nak waits behind a byte that promises a long frame; when the assembler gives up
        // on that byte, the Nak keeps the time its own read came.
        {"bytes held while the assembler finds its way",
         {{1000, "0F 11 12 04 27"}, {130000, "20 01 21 20 01 21 20 01 21 20 01 21 20 01"}},
         0,
         1000 - 859,
         1000,
         0},
        {"a frame whose tail came with the next read",
         {{1000, "20 01 20 10 01"}, {5000, "11"}},
         0,
         1000 - kByte,
         5000,
         5000 - 1000 - kByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.feed(c.reads, StampPrecision::serial());
        ASSERT_GT(rig.events.frames.size(), static_cast<size_t>(c.frame));
        const FrameEvent& e = rig.events.frames[static_cast<size_t>(c.frame)];
        EXPECT_EQ(e.first.steadyMicros, c.first);
        EXPECT_EQ(e.last.steadyMicros, c.last);
        EXPECT_EQ(e.first.epochMicros - e.first.steadyMicros, 1'700'000'000'000'000);
        EXPECT_EQ(e.gapMicros, c.gap);
        EXPECT_EQ(e.first.earlyMicros, 1000);  // the serial read's own bound
        EXPECT_EQ(e.number, static_cast<uint64_t>(c.frame + 1));
    }
}

TEST(FrameEvents, ATimeOfDayFollowsTheByteAndAFixedOneStays) {
    FakeHost host;
    Analyser a(host);
    Events ev;
    a.addListener(ev);
    // 18 bytes read at 12:00:00.003000: the first came 4.87 ms before.
    const auto reply = frameBytes(0x7F, 0x20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    const int64_t epoch = 1'700'000'000'000'000 + 3000;
    ReadStamp s{5000, epoch, 12LL * 3600 * 1000 + 3, {}};
    a.receive(reply.data(), reply.size(), s);
    ASSERT_EQ(ev.frames.size(), 1u);
    EXPECT_EQ(ev.frames[0].first.msOfDay, 12LL * 3600 * 1000 - 2);
    EXPECT_EQ(ev.frames[0].last.msOfDay, 12LL * 3600 * 1000 + 3);
    EXPECT_EQ(a.traceRing().line(a.traceRing().size() - 1).substr(0, 7), " 59.998");
    s.fixedTimeOfDay = true;
    a.receive(reply.data(), reply.size(), s);
    EXPECT_EQ(ev.frames[1].first.msOfDay, 12LL * 3600 * 1000 + 3);
}

TEST(Exchanges, EachCommandIsPairedWithWhatAnsweredIt) {
    Rig rig;
    rig.feed({
        {1000, "61 0C 01 6E"},                  // 1
        {4000 + 1719, "74 04 00 00 00 01 79"},  // 2: its first byte 3 ms after
        {20000, "20 01 21"},                    // 3
        {22000 + 573, "10 01 11"},              // 4: Ack
        {40000, "20 01 21"},                    // 5
        {41000 + 859, "11 12 04 27"},           // 6: Nak, reason 04
        {60000, "20 00 20"},                    // 7: nothing answers it
        {65000, "20 01 21"},                    // 8
        {70000, "10 01 11"},                    // 9: answers 8
        {80000, "10 01 11"},                    // 10: answers nothing
        {3000000, "20 01 21"},                  // 11
        {3000000 + 1'500'000, "10 01 11"},      // 12: after the time-out
        {5000000, "61 20 0F 90"},               // 13: the input ends first
    });
    rig.analyser.finish();
    const auto& x = rig.events.exchanges;
    ASSERT_EQ(x.size(), 7u);
    using O = Exchange::Outcome;
    EXPECT_EQ(x[0].outcome, O::Reply);
    EXPECT_EQ(x[0].replyMicros, 3000);
    EXPECT_EQ(x[0].request.detail, Request::Detail::Source);
    EXPECT_EQ(x[0].request.source, 0x01);
    EXPECT_EQ(x[1].outcome, O::Ack);
    EXPECT_EQ(x[1].replyMicros, 2000);
    EXPECT_EQ(x[2].outcome, O::Nak);
    EXPECT_EQ(x[2].nakReason(), 0x04);
    EXPECT_EQ(x[2].replyMicros, 1000);
    EXPECT_EQ(x[3].outcome, O::NoReply);
    EXPECT_EQ(x[3].commandNumber, 7u);
    EXPECT_EQ(x[3].nextCommandMicros, 65000 - 573 - 60000);
    EXPECT_EQ(x[4].answerNumber, 9u);
    EXPECT_EQ(x[5].outcome, O::NoReply);
    EXPECT_EQ(x[5].commandNumber, 11u);
    EXPECT_EQ(x[6].outcome, O::NoReply);
    EXPECT_EQ(x[6].request.detail, Request::Detail::Range);
    EXPECT_EQ(x[6].request.count, 15);
    // Recorded times are exact: no uncertainty, every verdict made.
    EXPECT_EQ(x[0].uncertaintyMicros, 0);
    EXPECT_TRUE(x[0].judged);
    // A reply's frame names the exchange it closes; the exchange follows it, a NoReply
    // comes before the next command.
    const std::vector<std::string> tail(rig.events.order.end() - 11, rig.events.order.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"exchange 7 none", "frame 8", "frame 9 answers 8",
                                        "exchange 8 9", "frame 10", "frame 11", "exchange 11 none",
                                        "frame 12", "frame 13", "exchange 13 none", "finish"}));
}

// What a request asks splits its timing: a row per time source, named as its reply is, and
// per range of status bytes.
TEST(Exchanges, TimingRowsFollowWhatWasAsked) {
    Rig rig;
    const char* asked[] = {"61 0C 01 6E", "61 0C 08 75", "61 0C 08 75", "61 0C 03 70",
                           "61 20 0F 90", "61 20 05 86", "61 20 23 A4"};
    int64_t t = 1000;
    for (const char* command : asked) {
        rig.feed({{t, command}, {t + 3000, "10 01 11"}});
        t += 40000;
    }
    std::vector<std::string> rows;
    for (const ReplyTiming::Kind& k : rig.analyser.health().timing().kinds())
        rows.push_back(k.name + " x" + std::to_string(k.replies.count()));
    EXPECT_EQ(rows, (std::vector<std::string>{"Rq LTC Poz x1", "Rq Timer-2 Poz x2",
                                              "Rq LTC/VITC Poz x1", "Rq Status 0-14 x1",
                                              "Rq Status 0-4 x1", "Rq Status 2-4 x1"}));
}

}  // namespace
}  // namespace kt1::test

namespace kt1::test {
namespace {

// A tap's controller side sends a command with a bad checksum: both sides go on, every later
// frame in the link's order with its own bytes' times, and the rules see no fault it did not
// make.
TEST(TapFrames, ADamagedCommandCostsNothingButItself) {
    FakeHost host;
    Session session(host);
    Events events;
    session.addListener(events);
    struct TapRead {
        int side;
        int64_t micros;
        const char* bytes;
    };
    const TapRead reads[] = {
        {0, 1000, "20 01 22"},
        {1, 5000, "11 12 04 27"},
        {0, 20000, "61 0C 01 6E"},
        {1, 25000, "74 04 00 00 00 01 79"},
        {0, 40000, "24 31 05 04 03 01 62"},
        {1, 45000, "10 01 11"},
        {0, 60000, "61 0C 01 6E"},
        {1, 65000, "74 04 00 00 00 01 79"},
    };
    for (const TapRead& r : reads) {
        const auto b = bytes(r.bytes);
        session.tapRead(r.side, b.data(), b.size(),
                        ReadStamp{r.micros, kNoStamp, kNoStamp, StampPrecision::serial()}, false,
                        false);
    }
    session.endOfInput();
    std::vector<std::string> frames;
    for (size_t i = 0; i < events.frameBytes.size(); ++i) {
        std::string line;
        appendFrameLine(events.frameBytes[i], line);
        frames.push_back(line + std::to_string(events.frames[i].last.steadyMicros));
    }
    EXPECT_EQ(frames,
              (std::vector<std::string>{"D: 11 12 04 27 5000", "C: 61 0C 01 6E 20000",
                                        "D: 74 04 00 00 00 01 79 25000",
                                        "C: 24 31 05 04 03 01 62 40000", "D: 10 01 11 45000",
                                        "C: 61 0C 01 6E 60000", "D: 74 04 00 00 00 01 79 65000"}));
    const LineHealth& health = session.analyser().health();
    EXPECT_EQ(health.rules().byteGaps(), 0);
    EXPECT_EQ(health.rules().overruns(), 0);
    EXPECT_EQ(health.rules().nakPauses(), 0);
    // The replies are timed from their own commands: 5 ms less the reply's own characters.
    EXPECT_EQ(health.timing().all().count(), 3);
    EXPECT_EQ(health.timing().all().minMicros(), 5000 - 1719);
    EXPECT_EQ(health.timing().all().maxMicros(), 5000 - 573);
}

}  // namespace
}  // namespace kt1::test
