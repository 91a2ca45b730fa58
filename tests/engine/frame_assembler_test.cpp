#include "engine/link/frame_assembler.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kt1 {
namespace {

using test::bytes;

// Records what the assembler hands over, in order.
struct Recorder : FrameSink {
    std::vector<std::string> events;
    void parseinput(const Frame& f, const FrameTimes&) override {
        std::string s = "F:";
        for (uint8_t b : f) s += hex(b);
        events.push_back(s);
    }
    void skipped(uint8_t b, const ByteTime&) override { events.push_back("S:" + hex(b)); }
    static std::string hex(uint8_t b) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02X", b);
        return buf;
    }
};

struct AssemblerCase {
    const char* name;
    std::vector<std::string> batches;
    std::vector<std::string> events;
    int unreadAfter;
};

void PrintTo(const AssemblerCase& c, std::ostream* os) {
    *os << c.name;
}

class AssemblerCases : public ::testing::TestWithParam<AssemblerCase> {};

TEST_P(AssemblerCases, cutsTheStreamAsTheProtocolDoes) {
    const AssemblerCase& c = GetParam();
    FrameAssembler assembler;
    Recorder rec;
    for (const auto& batch : c.batches) {
        const auto b = bytes(batch);
        assembler.receive(b.data(), b.size(), ReadStamp{}, rec);
    }
    EXPECT_EQ(rec.events, c.events);
    EXPECT_EQ(assembler.ring().unread(), c.unreadAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Resync, AssemblerCases,
    ::testing::Values(
        AssemblerCase{"playInOneBatch", {"20 01 21"}, {"F:200121"}, 0},
        AssemblerCase{"playByteByByte", {"20", "01", "21"}, {"F:200121"}, 0},
        AssemblerCase{
            "idleZerosSkipped", {"00 00 00 20 01 21"}, {"S:00", "S:00", "S:00", "F:200121"}, 0},
        // 20 fails its sum, 01 promises four bytes that do not sum, 22 promises five of
        // which only four have come: Play waits behind it.
        AssemblerCase{"badSumThenPlayWaits", {"20 01 22 20 01 21"}, {"S:20", "S:01"}, 4},
        AssemblerCase{"playFollowsOneMoreByte",
                      {"20 01 22 20 01 21", "00"},
                      {"S:20", "S:01", "S:22", "F:200121"},
                      1},
        AssemblerCase{"blockingCandidateCompletesAsItsOwnFrame",
                      {"20 01 22 20 01 21", "64"},
                      {"S:20", "S:01", "F:2220012164"},
                      0},
        AssemblerCase{"twoFramesInOrder", {"20 01 21 10 01 11"}, {"F:200121", "F:100111"}, 0},
        AssemblerCase{"longestFrameWaitsForAll18",
                      {"0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
                      {},
                      17}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FrameAssembler, frameStraddlingTheEndOfStorageIsAssembled) {
    FrameAssembler assembler;
    Recorder rec;
    // Ten acknowledges move the read index to 30; Play then wraps round the storage.
    for (int i = 0; i < 10; ++i) {
        const auto ack = bytes("10 01 11");
        assembler.receive(ack.data(), ack.size(), ReadStamp{}, rec);
    }
    ASSERT_EQ(assembler.ring().readIndex(), 30);
    const auto play = bytes("20 01 21");
    assembler.receive(play.data(), play.size(), ReadStamp{}, rec);
    EXPECT_EQ(rec.events.back(), "F:200121");
    EXPECT_EQ(assembler.ring().unread(), 0);
}

TEST(FrameAssembler, largeBatchesLoseNoByte) {
    // 1000 frames in one batch, far more than the ring holds.
    std::vector<uint8_t> stream;
    for (int i = 0; i < 1000; ++i) {
        const Frame f = Frame::make(
            0x7F, 0x20, {static_cast<uint8_t>(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    FrameAssembler assembler;
    Recorder rec;
    assembler.receive(stream.data(), stream.size(), ReadStamp{}, rec);
    ASSERT_EQ(rec.events.size(), 1000u);
    EXPECT_EQ(rec.events[999].substr(0, 8), "F:7F20E7");
}

TEST(FrameAssembler, clearrxDiscardsEachUnreadByteAsSkipped) {
    FrameAssembler assembler;
    Recorder rec;
    assembler.clearrx(rec);
    EXPECT_TRUE(rec.events.empty());
    const auto partial = bytes("0F 01 02 03 04");
    assembler.receive(partial.data(), partial.size(), ReadStamp{}, rec);
    assembler.clearrx(rec);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"S:0F", "S:01", "S:02", "S:03", "S:04"}));
    EXPECT_EQ(assembler.ring().unread(), 0);
}

TEST(FrameAssembler, missingDataBytesReadAsZeroNotLeftovers) {
    FrameAssembler assembler;
    Recorder rec;
    const auto longFrame = test::frameBytes(0x74, 0x04, {0x11, 0x22, 0x33, 0x44});
    const auto shortFrame = test::frameBytes(0x71, 0x04, {0x55});
    assembler.receive(longFrame.data(), longFrame.size(), ReadStamp{}, rec);
    assembler.receive(shortFrame.data(), shortFrame.size(), ReadStamp{}, rec);
    const Frame& f = assembler.currentFrame();
    EXPECT_EQ(f.data(0), 0x55);
    EXPECT_EQ(f.data(1), 0);
    EXPECT_EQ(f.bytes[4], 0);
}

TEST(FrameAssembler, theEndOfInputTakesTheFramesBehindACandidateThatCanNoLongerComplete) {
    const struct {
        const char* name;
        const char* input;
        std::vector<std::string> atEnd;  // what finish() hands over
        int pending;
    } cases[] = {
        // A command cut by a gap: its tail 6E promises 17 bytes, the frames after it hold 15.
        {"tail of a cut command",
         "0C 01 6E 11 12 80 A3 61 0C 01 6E 74 04 00 00 00 01 79",
         {"S:6E", "F:111280A3", "F:610C016E", "F:74040000000179"},
         0},
        {"a frame short of its checksum stays pending", "20 01", {}, 2},
        {"a broken start before a half frame stays pending", "6E 20 01", {}, 3},
        {"the half frame after the last whole one stays pending",
         "6E 10 01 11 20 01",
         {"S:6E", "F:100111"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameAssembler assembler;
        Recorder rec;
        const auto b = bytes(c.input);
        assembler.receive(b.data(), b.size(), ReadStamp{}, rec);
        rec.events.clear();  // what the stream alone gave
        assembler.finish(rec);
        EXPECT_EQ(rec.events, c.atEnd);
        EXPECT_EQ(assembler.ring().unread(), c.pending);
    }
}

}  // namespace
}  // namespace kt1
