// Links of the analyser interface that deliver at once: each keeps its own half-frames, so
// the analyser sees only the whole frames each link sent, in each link's order.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/frame_listener.h"
#include "test_support.h"

namespace kt1::test {
namespace {

struct Heard : FrameListener {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> skipped;
    void frameHandled(const HandledFrame& h) override {
        frames.emplace_back(h.frame.begin(), h.frame.end());
    }
    void byteSkipped(uint8_t byte, const ByteTime&) override { skipped.push_back(byte); }
};

enum class Via { Serial, Tcp, Udp };

void deliver(Session& s, Via via, const uint8_t* b, size_t n) {
    const ReadStamp stamp{};
    switch (via) {
        case Via::Serial:
            s.interfaceRead(b, n, stamp);
            break;
        case Via::Tcp:
            s.networkRead(LinkType::Tcp, b, n, stamp);
            break;
        case Via::Udp:
            s.networkRead(LinkType::Udp, b, n, stamp);
            break;
    }
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

TEST(SessionLinks, TwoLinksDeliveringAtOnceGiveOnlyTheirWholeFrames) {
    // A play, a status sense and a long timecode reply on one link; a stop, a position
    // request and a device type reply on the other: none is a prefix of another.
    const std::vector<std::vector<uint8_t>> first = {
        frameBytes(0x20, 0x01), frameBytes(0x61, 0x20, {0x0F}),
        frameBytes(0x74, 0x04, {0x12, 0x34, 0x56, 0x01})};
    const std::vector<std::vector<uint8_t>> second = {frameBytes(0x20, 0x00),
                                                      frameBytes(0x61, 0x0C, {0x01}),
                                                      frameBytes(0x12, 0x11, {0x20, 0x20})};
    const struct {
        const char* name;
        Via a, b;
        size_t pieceA, pieceB;  // bytes per read of each link
    } cases[] = {
        {"serial and TCP byte by byte", Via::Serial, Via::Tcp, 1, 1},
        {"serial in pairs, TCP in threes", Via::Serial, Via::Tcp, 2, 3},
        {"TCP and UDP at once", Via::Tcp, Via::Udp, 1, 2},
        {"UDP in fives against serial bytes", Via::Udp, Via::Serial, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Heard heard;
        rig.session.addListener(heard);
        const std::vector<uint8_t> a = joined(first), b = joined(second);
        for (size_t i = 0, j = 0; i < a.size() || j < b.size();) {
            const size_t na = std::min(c.pieceA, a.size() - i);
            if (na) deliver(rig.session, c.a, a.data() + i, na);
            i += na;
            const size_t nb = std::min(c.pieceB, b.size() - j);
            if (nb) deliver(rig.session, c.b, b.data() + j, nb);
            j += nb;
        }
        EXPECT_TRUE(heard.skipped.empty());
        // Each link's frames arrive whole and in its own order.
        std::vector<std::vector<uint8_t>> ofA, ofB;
        for (const auto& f : heard.frames) {
            const bool inFirst = std::find(first.begin(), first.end(), f) != first.end();
            const bool inSecond = std::find(second.begin(), second.end(), f) != second.end();
            EXPECT_TRUE(inFirst || inSecond);
            (inFirst ? ofA : ofB).push_back(f);
        }
        EXPECT_EQ(ofA, first);
        EXPECT_EQ(ofB, second);
        rig.session.removeListener(heard);
    }
}

}  // namespace
}  // namespace kt1::test
