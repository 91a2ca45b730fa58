#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/exchange.h"
#include "engine/base/frame_listener.h"
#include "engine/protocol/dialect.h"
#include "engine/tables/command_tables.h"
#include "test_support.h"

namespace kt1 {
namespace {

using test::Rig;

TEST(Dialect, SenderFollowsTheDialect) {
    struct Case {
        Dialect dialect;
        uint8_t cmd1, cmd2;
        bool reply;
    };
    const std::vector<Case> cases = {
        {Dialect::Sony, 0x80, 0x14, false},     // the interface's own request
        {Dialect::Sony, 0xB0, 0x00, true},      // odd group
        {Dialect::Odetics, 0x88, 0x14, true},   // clip listing answer
        {Dialect::Odetics, 0xB0, 0x00, false},  // event poll
        {Dialect::Odetics, 0xA0, 0x14, false}, {Dialect::Odetics, 0x10, 0x01, true},
        {Dialect::Amp, 0x81, 0x03, false},  // seek by clips
        {Dialect::Amp, 0x88, 0x14, true},   // clip listing answer
        {Dialect::Amp, 0x90, 0x01, true},
    };
    for (const Case& c : cases) {
        const Frame f = turnedFor(c.dialect, Frame::make(c.cmd1, c.cmd2));
        EXPECT_EQ(f.isReply(), c.reply)
            << dialectName(c.dialect) << ' ' << std::hex << int(c.cmd1) << ' ' << int(c.cmd2);
    }
}

// The exchanges the analyser closed, by outcome.
struct ExchangeLog : FrameListener {
    std::vector<Exchange::Outcome> outcomes;
    void exchange(const Exchange& x) override { outcomes.push_back(x.outcome); }
};

// A clip server's listing: on the tape machine's reading its answers are commands that wait
// for replies, and its event poll a reply.
TEST(Dialect, OdeticsExchangePairsWithoutFalseNoReply) {
    const std::string exchange = "A0 14 B4 80 14 94 B0 00 B0 90 00 90 A0 15 B5 80 14 94";
    Rig sony;
    ExchangeLog sonyLog;
    sony.session.addListener(sonyLog);
    sony.feed(exchange);
    sony.analyser.finish();
    Rig odetics;
    ExchangeLog odeticsLog;
    odetics.session.addListener(odeticsLog);
    odetics.analyser.setDialect(Dialect::Odetics);
    odetics.feed(exchange);
    odetics.analyser.finish();
    EXPECT_GT(sony.analyser.tables().noReplyTotal(), 0u);
    EXPECT_EQ(odetics.analyser.tables().noReplyTotal(), 0u);
    // Each of the three commands paired with its answer.
    EXPECT_EQ(odeticsLog.outcomes, std::vector<Exchange::Outcome>(3, Exchange::Outcome::Reply));
    EXPECT_NE(sonyLog.outcomes, odeticsLog.outcomes);
    EXPECT_EQ(odetics.g1(3, 8), "List First ID");
    EXPECT_EQ(odetics.g3(1, 8), "No Clip");
}

TEST(Dialect, AutoDecidesAtTheFirstFrameOnlyOneDialectSends) {
    Rig rig;
    rig.analyser.setDialect(Dialect::Sony, true);
    rig.feed("20 01 21 10 01 11");
    EXPECT_EQ(rig.analyser.dialect(), Dialect::Sony);
    rig.feed("20 29 49");  // clear the playlist
    EXPECT_EQ(rig.analyser.dialect(), Dialect::Amp);
    rig.feed("B0 00 B0");  // an event poll
    EXPECT_EQ(rig.analyser.dialect(), Dialect::Odetics);
}

// Four VDCP messages whose bytes also add up as 9-pin frames: each message's count, command
// bytes and checksum sum to the next message's STX.
TEST(StreamSorter, VdcpIsNeverReadAsNinePinFrames) {
    Rig rig;
    rig.feed("02 02 10 01 EF 02 02 10 00 F0 02 02 10 01 EF 02 02 10 00 F0");
    rig.analyser.finish();
    EXPECT_EQ(rig.analyser.vdcpMessages(), 4u);
    EXPECT_EQ(rig.analyser.counts().frames(TableId::ShortCommands), 0u);
    EXPECT_EQ(rig.analyser.tables().noReplyTotal(), 0u);
    EXPECT_EQ(rig.analyser.receiveRing().unread(), 0);
}

TEST(StreamSorter, NinePinThatStartsWithStxStaysNinePin) {
    Rig rig;
    // Request Data, then Ack: as a VDCP message it would need 183 bytes; the frame is not
    // held back for them.
    rig.feed("02 B4 00 10 C6 10 01 11");
    EXPECT_EQ(rig.analyser.vdcpMessages(), 0u);
    EXPECT_EQ(rig.analyser.counts().frames(TableId::ShortCommands), 1u);
    EXPECT_EQ(rig.analyser.counts().frames(TableId::ShortReplies), 1u);
}

// A stream that changes its framing is read in the new one from there; bytes that fit
// neither are counted, never framed.
TEST(StreamSorter, FramingThatChangesMidStream) {
    struct Case {
        const char* what;
        const char* bytes;
        uint64_t vdcp, nine, unfit, switches;
    };
    const Case cases[] = {
        {"9-pin, then VDCP", "20 01 21 10 01 11 02 02 10 01 EF 04", 2, 2, 0, 1},
        {"VDCP, then 9-pin", "02 02 10 01 EF 04 20 01 21 10 01 11", 2, 2, 0, 1},
        {"back and forth", "20 01 21 02 02 10 01 EF 10 01 11 02 02 10 00 F0", 2, 2, 0, 3},
        // FF starts nothing, 20 01 22 is a frame with a wrong checksum.
        {"noise in a VDCP stream", "02 02 10 01 EF 04 FF 20 01 22", 2, 0, 4, 0},
        // A frame with 02 in its data stays whole: an STX is looked at only where a frame starts.
        {"STX inside a frame's data", "41 42 02 85 20 01 21", 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.feed(c.bytes);
        rig.analyser.finish();
        const auto& counts = rig.analyser.counts();
        EXPECT_EQ(rig.analyser.vdcpMessages(), c.vdcp);
        EXPECT_EQ(counts.frames(TableId::ShortCommands) + counts.frames(TableId::ShortReplies),
                  c.nine);
        EXPECT_EQ(rig.analyser.unfitBytes(), c.unfit);
        EXPECT_EQ(rig.analyser.sorter().switches(), c.switches);
    }
}

TEST(StreamSorter, EnvelopesComeOffAndNoiseBeforeOneIsSkipped) {
    Rig rig;
    rig.analyser.setEnvelope(StreamSorter::Envelope::Ip);
    // A stray byte, then two enveloped frames; the second envelope's payload split over reads.
    rig.feed("FF 73 39 70 20 00 00 00 0C 00 00 00 03 20 01 21");
    rig.feed("73 39 70 20 00 00 00 0C 00 00 00 03 10");
    rig.feed("01 11");
    rig.analyser.finish();
    EXPECT_EQ(rig.analyser.unfitBytes(), 1u);
    EXPECT_EQ(rig.analyser.counts().frames(TableId::ShortCommands), 1u);
    EXPECT_EQ(rig.analyser.counts().frames(TableId::ShortReplies), 1u);
    EXPECT_EQ(rig.analyser.counts().skippedBytes(), 1u);
}

// An envelope that carries an extended frame: the frame the assembler gets, or none.
TEST(StreamSorter, ExtendedFramesInAnEnvelope) {
    struct Case {
        const char* what;
        const char* payload;
        uint64_t frames, skipped;
    };
    const Case cases[] = {
        // 6F 0C 00 01 01: Rq LTC Poz with its one data byte behind a 16-bit count.
        {"extended becomes its core frame", "6F 0C 00 01 01 7D", 1, 0},
        // Goes on as it came (no shorter frame hides in it): the assembler waits for the rest.
        {"extended with a wrong checksum is not rebuilt", "6F 0C 00 01 05 7E", 0, 0},
        // A core frame of 15 data bytes whose bytes 3 and 4 could read as a count of 13.
        {"core frame of 15 data bytes stays core",
         "4F 16 00 0D 00 00 00 00 00 00 00 00 00 00 00 00 00 72", 1, 0},
        {"more than 15 data bytes has no core frame",
         "6F 0C 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 8B", 0, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.analyser.setEnvelope(StreamSorter::Envelope::Ip);
        const std::vector<uint8_t> payload = test::bytes(c.payload);
        std::vector<uint8_t> in = test::bytes("73 39 70 20 00 00 00 0C 00 00 00 00");
        in[11] = static_cast<uint8_t>(payload.size());
        // Split inside the payload: the frame is judged only when the envelope is whole.
        in.insert(in.end(), payload.begin(), payload.begin() + 3);
        rig.feed(in);
        rig.feed(std::vector<uint8_t>(payload.begin() + 3, payload.end()));
        rig.analyser.finish();
        const auto& counts = rig.analyser.counts();
        EXPECT_EQ(counts.frames(TableId::ShortCommands) + counts.frames(TableId::LongMessages),
                  c.frames);
        EXPECT_EQ(counts.skippedBytes(), c.skipped);
    }
}

TEST(StreamSorter, AutoEnvelopeLeavesABareStreamAlone) {
    Rig rig;
    rig.analyser.setEnvelope(StreamSorter::Envelope::Auto);
    rig.feed("20 01 21 10 01 11");
    EXPECT_FALSE(rig.analyser.sorter().enveloped());
    EXPECT_EQ(rig.analyser.counts().frames(TableId::ShortReplies), 1u);
}

}  // namespace
}  // namespace kt1
