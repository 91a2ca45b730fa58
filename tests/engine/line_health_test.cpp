// Line health from stamped input: reply times, the polling rhythm, timecode continuity and
// line errors, through the analyser's intake.

#include "engine/health/line_health.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/capture/frame_blocks.h"
#include "engine/trace/trace_ring.h"
#include "test_support.h"

namespace kt1::test {
namespace {

struct Feed {
    FakeHost host;
    Analyser analyser{host};

    void at(int64_t micros, const std::vector<uint8_t>& b, StampPrecision precision = {}) {
        analyser.receive(b.data(), b.size(), ReadStamp{micros, kNoStamp, kNoStamp, precision});
    }
    // A read whose first byte came at `micros`.
    void from(int64_t micros, const std::vector<uint8_t>& b, StampPrecision precision = {}) {
        at(micros + charactersMicros(static_cast<int64_t>(b.size()) - 1), b, precision);
    }
    bool traceHas(const std::string& text) const {
        const TraceRing& r = analyser.traceRing();
        for (int i = 0; i < r.size(); ++i) {
            if (std::string(r.line(i)).find(text) != std::string::npos) return true;
        }
        return false;
    }
};

const ReplyTiming::Kind* kindOf(const Analyser& a, uint8_t cmd1, uint8_t cmd2) {
    for (const auto& k : a.health().timing().kinds()) {
        if (k.cmd1 == cmd1 && k.cmd2 == cmd2) return &k;
    }
    return nullptr;
}

TEST(ReplyTiming, StatisticsAndDeadlineForATableOfTimings) {
    struct Case {
        const char* what;
        int64_t deadline;
        std::vector<int64_t> replyMicros;  // one Play and its Ack per entry
        int64_t min, median, max, late;
    };
    const Case cases[] = {
        {"all prompt", 9000, {1000, 2000, 3000}, 1000, 2050, 3000, 0},
        {"one late of five", 9000, {4000, 4200, 4100, 9500, 4000}, 4000, 4150, 9500, 1},
        {"exactly at the deadline is in time", 9000, {9000, 9001}, 9000, 9001, 9001, 1},
        {"every reply late", 9000, {12000, 12000, 12500}, 12000, 12050, 12500, 3},
        {"a tighter deadline", 2000, {1500, 2500, 3500, 1000}, 1000, 1550, 3500, 2},
        {"beyond the histogram", 9000, {150000}, 150000, 150000, 150000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed f;
        f.analyser.setReplyDeadlineMicros(c.deadline);
        int64_t t = 1000000;
        for (int64_t reply : c.replyMicros) {
            f.at(t, bytes("20 01 21"));
            f.from(t + reply, bytes("10 01 11"));
            t += 200000;
        }
        const ReplyTiming::Kind* k = kindOf(f.analyser, 0x20, 0x01);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->name, "Play");
        EXPECT_EQ(k->replies.count(), static_cast<int64_t>(c.replyMicros.size()));
        EXPECT_EQ(k->replies.minMicros(), c.min);
        EXPECT_EQ(k->replies.medianMicros(), c.median);
        EXPECT_EQ(k->replies.maxMicros(), c.max);
        EXPECT_EQ(k->late, c.late);
        EXPECT_EQ(f.analyser.health().timing().late(), c.late);
        EXPECT_EQ(f.traceHas("late reply"), c.late > 0);
    }
}

// A reply is late only beyond what its stamps can be off by; stamps without a bound are
// judged only against a deadline the user set.
TEST(ReplyTiming, LateOnlyBeyondTheStampsUncertainty) {
    const StampPrecision exact{},
        serial = StampPrecision::serial(), adapter16 = StampPrecision::usbAdapter(16),
        adapter4 = StampPrecision::usbAdapter(4), network = StampPrecision::network();
    struct Case {
        const char* what;
        StampPrecision command, reply;
        int64_t askedDeadline;  // 0: the default, not asked
        std::vector<int64_t> replyMicros;
        int64_t late, unjudged;
    };
    const Case cases[] = {
        {"recorded times are exact", exact, exact, 0, {8000, 9500, 12000}, 2, 0},
        {"a serial port within 1 ms", serial, serial, 0, {9500, 10000, 10001, 12000}, 2, 0},
        {"an adapter's 16 ms timer", adapter16, adapter16, 0, {12000, 20000, 25001}, 1, 0},
        {"a tap: the looser side counts", serial, adapter4, 0, {12000, 13000, 14000}, 1, 0},
        {"a network link is not judged", network, network, 0, {2000, 12000, 30000}, 0, 3},
        {"unless the user sets a deadline", network, network, 9000, {2000, 12000, 30000}, 2, 0},
        {"a set deadline on serial", serial, serial, 5000, {5500, 6000, 6500}, 1, 0},
        {"one side without a bound", serial, network, 0, {30000}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed f;
        if (c.askedDeadline) f.analyser.setReplyDeadlineMicros(c.askedDeadline);
        int64_t t = 1000000;
        for (int64_t reply : c.replyMicros) {
            f.at(t, bytes("20 01 21"), c.command);
            f.from(t + reply, bytes("10 01 11"), c.reply);
            t += 200000;
        }
        const ReplyTiming& timing = f.analyser.health().timing();
        EXPECT_EQ(timing.all().count(), static_cast<int64_t>(c.replyMicros.size()));
        EXPECT_EQ(timing.late(), c.late);
        EXPECT_EQ(timing.unjudged(), c.unjudged);
        EXPECT_EQ(f.traceHas("late reply"), c.late > 0);
        EXPECT_EQ(f.analyser.health().precision(), c.reply);
    }
}

// The controller's own rules: a pause inside a command, a command before the last one's reply,
// a command too soon after a Nak.
TEST(ControllerRules, CountsEachBreachBeyondTheStampsUncertainty) {
    struct Read {
        int64_t micros;
        const char* bytes;
    };
    struct Case {
        const char* what;
        StampPrecision precision;
        bool askDeadline;
        std::vector<Read> reads;
        int64_t gaps, overruns, nakPauses;
        const char* mark;  // a line the trace must show ("" when none)
    };
    const StampPrecision serial = StampPrecision::serial(), network = StampPrecision::network();
    const Case cases[] = {
        {"a 15 ms pause inside a command",
         serial,
         false,
         {{0, "20 01"}, {15000, "21"}, {17000, "10 01 11"}},
         1,
         0,
         0,
         "pause of 14.7 ms inside a command  C: 20 01 21"},
        {"10.5 ms is within the serial port's 1 ms",
         serial,
         false,
         {{0, "20"}, {10500, "01 21"}, {12000, "10 01 11"}},
         0,
         0,
         0,
         ""},
        {"two commands back to back",
         serial,
         false,
         {{0, "61 0C 01 6E"}, {873, "20 01 21"}, {2500, "10 01 11"}},
         0,
         1,
         0,
         "command 0.3 ms after one still unanswered  C: 20 01 21"},
        {"a command after a missing reply is no overrun",
         serial,
         false,
         {{0, "61 0C 01 6E"}, {40000, "20 01 21"}, {42000, "10 01 11"}},
         0,
         0,
         0,
         ""},
        {"a command 2 ms after a Nak",
         serial,
         false,
         {{0, "20 01 21"}, {2000, "11 12 04 27"}, {4573, "20 01 21"}, {6000, "10 01 11"}},
         0,
         0,
         1,
         "command 2.0 ms after a Nak  C: 20 01 21"},
        {"an undefined command's Nak needs no pause",
         serial,
         false,
         {{0, "20 01 21"}, {2000, "11 12 01 24"}, {4000, "20 01 21"}, {6000, "10 01 11"}},
         0,
         0,
         0,
         ""},
        {"a command 12 ms after a Nak is in time",
         serial,
         false,
         {{0, "20 01 21"}, {2000, "11 12 04 27"}, {14000, "20 01 21"}, {16000, "10 01 11"}},
         0,
         0,
         0,
         ""},
        {"a network link's batches are not judged",
         network,
         false,
         {{0, "20 01"}, {30000, "21"}, {31000, "11 12 80 A3"}, {32000, "20 01 21"}},
         0,
         0,
         0,
         ""},
        {"unless a deadline was set",
         network,
         true,
         {{0, "20 01"}, {30000, "21"}, {31000, "11 12 80 A3"}, {32000, "20 01 21"}},
         1,
         0,
         1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed f;
        if (c.askDeadline) f.analyser.setReplyDeadlineMicros(9000);
        for (const Read& r : c.reads) f.at(1000000 + r.micros, bytes(r.bytes), c.precision);
        const ControllerRules& rules = f.analyser.health().rules();
        EXPECT_EQ(rules.byteGaps(), c.gaps);
        EXPECT_EQ(rules.overruns(), c.overruns);
        EXPECT_EQ(rules.nakPauses(), c.nakPauses);
        if (*c.mark) {
            EXPECT_TRUE(f.traceHas(c.mark));
        }
        EXPECT_EQ(f.traceHas(" after ") || f.traceHas(" inside a command"),
                  c.gaps + c.overruns + c.nakPauses > 0);
    }
}

TEST(ReplyTiming, MeasuresFromTheCommandsLastByteToTheReplysFirstByte) {
    Feed f;
    // The command straddles two reads, the reply too: 61 0C 01 6E, then 74 04 ... in pieces.
    f.at(1000, bytes("61 0C"));
    f.at(3000, bytes("01 6E"));
    f.from(8000, bytes("74 04"));
    f.at(11000, bytes("00 00 00 01 79"));
    // A command that gets no reply adds nothing; nor does a reply with no command before it.
    f.at(20000, bytes("20 01 21"));
    f.at(40000, bytes("20 00 20"));
    f.from(60000, bytes("10 01 11"));
    f.at(70000, bytes("10 01 11"));
    const auto& t = f.analyser.health().timing();
    EXPECT_EQ(t.all().count(), 2);
    const ReplyTiming::Kind* pos = kindOf(f.analyser, 0x61, 0x0C);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->replies.minMicros(), 5000);
    EXPECT_EQ(kindOf(f.analyser, 0x20, 0x01)->replies.count(), 0);
    EXPECT_EQ(kindOf(f.analyser, 0x20, 0x00)->replies.maxMicros(), 20000);
    EXPECT_TRUE(f.traceHas("late reply 20.0 ms to Stop  D: 10 01 11 "));
}

// The Last Command label and the command trace add a locate's target to its name; the
// listeners and the reply timing get the name as the table shows it.
TEST(ReplyTiming, KindsAndListenersGetTheNameWithoutTheLabelsTarget) {
    struct Names : FrameListener {
        std::vector<std::string> heard;
        bool wantsTexts() const override { return true; }
        void frameHandled(const HandledFrame& h) override { heard.emplace_back(h.decodedName); }
    } names;
    Feed f;
    f.analyser.addListener(names);
    f.at(10000, bytes("24 31 05 04 03 01 62"));
    f.from(30000, bytes("10 01 11"));
    EXPECT_EQ(f.analyser.tables().commandLabel(), "Locate 01:03:04:05");
    EXPECT_EQ(names.heard, (std::vector<std::string>{"Locate", "Ack"}));
    ASSERT_NE(kindOf(f.analyser, 0x24, 0x31), nullptr);
    EXPECT_EQ(kindOf(f.analyser, 0x24, 0x31)->name, "Locate");
    EXPECT_TRUE(f.traceHas("late reply 20.0 ms to Locate  D: 10 01 11 "));
}

TEST(ReplyTiming, UnstampedInputMeasuresNothing) {
    Feed f;
    const auto play = bytes("20 01 21 10 01 11");
    f.analyser.receive(play.data(), play.size());
    EXPECT_EQ(f.analyser.health().timing().all().count(), 0);
    EXPECT_TRUE(f.analyser.health().timing().kinds().empty());
}

TEST(ReplyTiming, PollingIntervalAndJitterOfPositionRequests) {
    Feed f;
    const int64_t starts[] = {0, 200000, 400000, 610000, 800000};  // one request 10 ms late
    for (int64_t s : starts) {
        f.at(s + 1000, bytes("61 0C 01 6E"));
        f.at(s + 3000, bytes("74 04 00 00 00 01 79"));
    }
    const IntervalStats& p = f.analyser.health().timing().polling();
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(p.minMicros, 190000);
    EXPECT_EQ(p.maxMicros, 210000);
    EXPECT_DOUBLE_EQ(p.meanMicros, 200000);
    EXPECT_NEAR(p.jitterMicros(), 8165, 1);  // sample deviation of 200,200,210,190 ms
}

// A machine that plays, polled for position every 200 ms.
struct PlayCase {
    const char* what;
    TimecodeRate rate;
    double fps;
    bool dropFrame;
    int64_t startFrame;                         // label of the first reply, counted in real frames
    std::vector<std::pair<int, int>> injected;  // (reply index, frames added from it on)
    int repeatAt;                               // this reply repeats the previous label (-1: none)
    bool labelDropsAtMinutes;                   // the machine skips labels as drop frame should
    int64_t jumps, repeats, wrongLabels;
};

std::vector<uint8_t> positionReply(int64_t frames, const PlayCase& c) {
    // Real frames to a label: drop frame skips two labels at each minute but every tenth.
    const int base = c.fps < 26 ? 25 : 30;
    int64_t n = frames;
    if (c.dropFrame && c.labelDropsAtMinutes) {
        const int64_t d = n / 17982, m = n % 17982;
        n += 18 * d + (m > 1 ? 2 * ((m - 2) / 1798) : 0);
    }
    const int ff = static_cast<int>(n % base), ss = static_cast<int>(n / base % 60),
              mm = static_cast<int>(n / base / 60 % 60),
              hh = static_cast<int>(n / base / 3600 % 24);
    auto b = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    return frameBytes(
        0x74, 0x04, {static_cast<uint8_t>(b(ff) | (c.dropFrame ? 0x40 : 0)), b(ss), b(mm), b(hh)});
}

TEST(TimecodeContinuity, PlayAtEachRateWithInjectedFaults) {
    const PlayCase cases[] = {
        // A repeat is followed by a double step, which is a jump too.
        {"25 clean", TimecodeRate::Auto, 25, false, 90000, {}, -1, true, 0, 0, 0},
        {"25 jump and repeat", TimecodeRate::Auto, 25, false, 90000, {{4, 10}}, 8, true, 2, 1, 0},
        {"25 jump back", TimecodeRate::Fps25, 25, false, 90000, {{5, -40}}, -1, true, 1, 0, 0},
        {"30 clean over a minute", TimecodeRate::Fps30, 30, false, 1780, {}, -1, true, 0, 0, 0},
        {"30 jump", TimecodeRate::Fps30, 30, false, 1780, {{6, 3}}, -1, true, 1, 0, 0},
        {"29.97 over minute 1",
         TimecodeRate::Auto,
         30000.0 / 1001,
         true,
         1780,
         {},
         -1,
         true,
         0,
         0,
         0},
        {"29.97 over minute 10",
         TimecodeRate::Auto,
         30000.0 / 1001,
         true,
         17970,
         {},
         -1,
         true,
         0,
         0,
         0},
        {"29.97 without the skipped labels",
         TimecodeRate::Auto,
         30000.0 / 1001,
         true,
         1780,
         {},
         -1,
         false,
         0,
         0,
         1},
        {"29.97 jump",
         TimecodeRate::Df2997,
         30000.0 / 1001,
         true,
         17970,
         {{3, 20}},
         -1,
         true,
         1,
         0,
         0},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.what);
        Feed f;
        f.analyser.setTimecodeRate(c.rate);
        // The frames file writes the verdicts the analyser hands its listeners.
        std::vector<std::string> comments;
        FrameBlocks blocks([&](const CaptureBlock& b) { comments.push_back(b.comment); });
        f.analyser.addListener(blocks);
        // Status: the machine plays.
        f.at(0, bytes("61 20 04 85"));
        f.at(2000, frameBytes(0x74, 0x20, {0x00, 0x01, 0x00, 0x00}));
        int64_t shift = 0, previous = 0;
        for (int i = 0; i < 12; ++i) {
            const int64_t t = 100000 + i * 200000;
            for (const auto& [index, frames] : c.injected) {
                if (index == i) shift += frames;
            }
            int64_t label =
                c.startFrame + std::llround(static_cast<double>(t) * c.fps / 1e6) + shift;
            if (i == c.repeatAt) label = previous;
            previous = label;
            f.at(t, bytes("61 0C 01 6E"));
            f.at(t + 2000, positionReply(label, c));
        }
        const TimecodeContinuity& tc = f.analyser.health().continuity();
        EXPECT_EQ(tc.checked(), 11);
        EXPECT_EQ(tc.jumps(), c.jumps);
        EXPECT_EQ(tc.repeats(), c.repeats);
        EXPECT_EQ(tc.wrongDropLabels(), c.wrongLabels);
        EXPECT_EQ(f.traceHas("timecode jump"), c.jumps > 0);
        EXPECT_EQ(f.traceHas("wrong drop-frame label"), c.wrongLabels > 0);
        f.analyser.finish();
        const auto marked = [&](const char* word) {
            return std::count_if(comments.begin(), comments.end(), [&](const std::string& x) {
                return x.find(word) != std::string::npos;
            });
        };
        EXPECT_EQ(marked(" timecode=jump "), c.jumps);
        EXPECT_EQ(marked(" timecode=repeat "), c.repeats);
        EXPECT_EQ(marked(" timecode=wrong_drop_label "), c.wrongLabels);
    }
}

TEST(TimecodeContinuity, StoppedMachineAndDroppedLabels) {
    Feed f;
    // Not playing: a still position is no repeat.
    for (int i = 0; i < 4; ++i) {
        f.at(i * 200000, bytes("61 0C 01 6E"));
        f.at(i * 200000 + 2000, bytes("74 04 00 00 00 01 79"));
    }
    EXPECT_EQ(f.analyser.health().continuity().checked(), 0);
    EXPECT_TRUE(TimecodeContinuity::isDroppedLabel(0x00, 0x00, 0x01));
    EXPECT_TRUE(TimecodeContinuity::isDroppedLabel(0x01, 0x00, 0x59));
    EXPECT_FALSE(TimecodeContinuity::isDroppedLabel(0x00, 0x00, 0x10));
    EXPECT_FALSE(TimecodeContinuity::isDroppedLabel(0x02, 0x00, 0x01));
    // 00:10:00;00 is frame 17982 in drop-frame counting.
    EXPECT_EQ(TimecodeContinuity::frameNumber(0x40, 0x00, 0x10, 0x00, 30, true), 17982);
    EXPECT_EQ(TimecodeContinuity::frameNumber(0x3A, 0x00, 0x00, 0x00, 30, false), -1);
}

TEST(TimecodeContinuity, ATransportCommandIsNoJumpUntilTheStatusCanSayIt) {
    // A machine plays at 25 fps; a locate makes its position leap while the status mirror
    // still says play. Nothing is judged until a status reply taken 250 ms after the command;
    // a leap after that is a jump again.
    const PlayCase play{"", TimecodeRate::Fps25, 25, false, 90000, {}, -1, true, 0, 0, 0};
    Feed f;
    auto status = [&](int64_t t) {
        f.at(t, bytes("61 20 04 85"));
        f.at(t + 2000, frameBytes(0x74, 0x20, {0x00, 0x01, 0x00, 0x00}));
    };
    auto position = [&](int64_t t, int64_t label) {
        f.at(t, bytes("61 0C 01 6E"));
        f.at(t + 2000, positionReply(label, play));
    };
    status(0);
    position(100000, 90002);
    position(300000, 90007);
    f.at(400000, bytes("20 30 50"));  // Preroll: the machine leaves for the cue point
    f.at(402000, bytes("10 01 11"));
    position(500000, 100000);
    status(550000);  // too soon: the status may still show what was
    position(700000, 100500);
    status(800000);
    position(900000, 100502);
    position(1100000, 100507);
    const TimecodeContinuity& tc = f.analyser.health().continuity();
    EXPECT_EQ(tc.jumps(), 0);
    position(1300000, 100600);
    EXPECT_EQ(tc.jumps(), 1);
}

TEST(LineErrors, CountedOnTheAciaCounterAndTracedAsMarkedBytes) {
    Feed f;
    f.analyser.lineError(0x3A, LineError::ParityOrFraming);
    f.analyser.lineError(0x00, LineError::Break);
    EXPECT_EQ(f.analyser.aciaErrors(), 2);
    EXPECT_EQ(f.analyser.health().lineErrors(LineError::ParityOrFraming), 1);
    EXPECT_EQ(f.analyser.health().lineErrorsTotal(), 2);
    EXPECT_TRUE(f.traceHas("3A parity error"));
    EXPECT_TRUE(f.traceHas("00 break"));
}

}  // namespace
}  // namespace kt1::test
