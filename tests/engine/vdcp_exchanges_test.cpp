#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/exchange.h"
#include "engine/base/frame_listener.h"
#include "engine/health/line_health.h"
#include "engine/tables/command_tables.h"
#include "test_support.h"

namespace kt1 {
namespace {

using test::Rig;

struct Heard : FrameListener {
    std::vector<Exchange> exchanges;
    std::string order;  // 'F' a 9-pin frame, 'V' a VDCP message
    void exchange(const Exchange& x) override { exchanges.push_back(x); }
    void frameHandled(const FrameEvent&) override { order += 'F'; }
    void vdcpMessage(const VdcpEvent&) override { order += 'V'; }
};

// One read: its bytes and the steady time its last byte came, exact.
struct Read {
    const char* bytes;
    int64_t atMicros;
};

void feed(Rig& rig, const Read& r) {
    ReadStamp stamp;
    stamp.steadyMicros = r.atMicros;
    stamp.epochMicros = r.atMicros;
    stamp.msOfDay = 0;
    stamp.precision = StampPrecision{};
    const std::vector<uint8_t> b = test::bytes(r.bytes);
    rig.analyser.receive(b.data(), b.size(), stamp);
}

// Each VDCP command is paired with what answered it, timed from its last byte to the answer's
// first (which may have come in an earlier read than the answer's end) and judged against the
// 9 ms deadline.
TEST(VdcpExchanges, EachCommandPairedWithWhatAnsweredIt) {
    struct Want {
        Exchange::Outcome outcome;
        int64_t replyMicros;  // kNoStamp: none
        bool late;
        uint64_t answers;
        uint8_t nak;
    };
    struct Case {
        const char* what;
        std::vector<Read> reads;
        std::vector<Want> want;
        uint64_t noReply;
    };
    using O = Exchange::Outcome;
    const int64_t seven = charactersMicros(7);
    const Case cases[] = {
        {"play, Ack 3 ms on",
         {{"02 02 10 01 EF", 1000}, {"04", 4000}},
         {{O::Ack, 3000, false, 1, 0}},
         0},
        {"port status, its return 12 ms on",
         {{"02 03 30 05 01 CA", 1000}, {"02 05 30 85 01 04 00 46", 13000 + seven}},
         {{O::Reply, 12000, true, 1, 0}},
         0},
        {"a return cut over two reads is timed from its first byte",
         {{"02 03 30 05 01 CA", 1000}, {"02 05 30", 10000}, {"85 01 04 00 46", 20000}},
         {{O::Reply, 10000 - charactersMicros(2) - 1000, false, 1, 0}},
         0},
        {"Nak and its status",
         {{"02 02 10 09 E7", 1000}, {"05 04", 3000}},
         {{O::Nak, 3000 - charactersMicros(1) - 1000, false, 1, 0x04}},
         0},
        {"a command after a command: no reply",
         {{"02 02 10 01 EF", 1000}, {"02 02 10 00 F0", 50000}, {"04", 53000}},
         {{O::NoReply, kNoStamp, false, 1, 0}, {O::Ack, 3000, false, 2, 0}},
         1},
        {"an answer past the time-out answers nothing",
         {{"02 02 10 01 EF", 1000}, {"04", 2'000'000}},
         {{O::NoReply, kNoStamp, false, 1, 0}},
         1},
        {"an answer with no command waiting", {{"04", 1000}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        Heard heard;
        rig.session.addListener(heard);
        for (const Read& r : c.reads) feed(rig, r);
        rig.analyser.finish();
        ASSERT_EQ(heard.exchanges.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            const Exchange& x = heard.exchanges[i];
            const Want& w = c.want[i];
            EXPECT_TRUE(x.vdcp);
            EXPECT_EQ(x.outcome, w.outcome);
            EXPECT_EQ(x.replyMicros, w.replyMicros);
            EXPECT_EQ(x.late, w.late);
            EXPECT_EQ(x.judged, w.replyMicros != kNoStamp);
            EXPECT_EQ(x.commandNumber, w.answers);
            EXPECT_EQ(x.nakReason(), w.nak);
        }
        EXPECT_EQ(rig.analyser.vdcpNoReply(), c.noReply);
        // VDCP never counts as a 9-pin command without reply.
        EXPECT_EQ(rig.analyser.tables().noReplyTotal(), 0u);
    }
}

// The timing has a row per VDCP command, apart from the 9-pin rows, and the late reply is
// marked in the trace as a 9-pin one is.
TEST(VdcpExchanges, TimingRowsAndTheLateMark) {
    Rig rig;
    feed(rig, {"20 01 21", 1000});
    feed(rig, {"10 01 11", 4000});
    feed(rig, {"02 02 10 01 EF", 10000});
    feed(rig, {"04", 22000});
    rig.analyser.finish();
    const ReplyTiming& t = rig.analyser.health().timing();
    ASSERT_EQ(t.kinds().size(), 2u);
    EXPECT_EQ(t.kinds()[0].request.detail, Request::Detail::None);
    EXPECT_EQ(t.kinds()[1].request, Request::ofVdcp(0x10, 0x01));
    EXPECT_EQ(t.kinds()[1].name, "VDCP Play");
    EXPECT_EQ(t.kinds()[1].late, 1);
    EXPECT_EQ(t.late(), 1);
    bool marked = false;
    for (const std::string& line : rig.ring())
        marked = marked || line.find("late reply 12.0 ms to VDCP Play  V: 04") != std::string::npos;
    EXPECT_TRUE(marked);
}

// A VDCP message right after a 9-pin frame that is broken (its checksum wrong or a byte of it
// lost) or after noise is still cut as VDCP; what the assembler held of the broken frame comes
// before it, taken as frames or skipped.
TEST(StreamSorter, VdcpRightAfterABrokenFrameIsCut) {
    struct Case {
        const char* what;
        const char* bytes;
        const char* order;
        uint64_t skipped;
    };
    const Case cases[] = {
        {"wrong checksum", "20 01 22 02 02 10 01 EF 04", "VV", 3},
        {"checksum lost", "20 01 02 02 10 01 EF 04", "VV", 2},
        // 2F claims 17 bytes after it: they are the VDCP messages.
        {"noise that claims a long frame",
         "2F 02 02 10 01 EF 04 02 02 10 00 F0 04 02 02 10 01 EF 04", "VVVVVV", 1},
        {"a frame found in the resync comes first", "20 01 22 20 00 20 02 02 10 01 EF 04", "FVV",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        Heard heard;
        rig.session.addListener(heard);
        rig.feed(c.bytes);
        rig.analyser.finish();
        EXPECT_EQ(heard.order, c.order);
        EXPECT_EQ(rig.analyser.counts().skippedBytes(), c.skipped);
        EXPECT_EQ(rig.analyser.receiveRing().unread(), 0);
    }
}

}  // namespace
}  // namespace kt1
