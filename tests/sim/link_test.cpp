#include <gtest/gtest.h>

#include <vector>

#include "engine/link/frame_assembler.h"
#include "sim/sim_link.h"

namespace kt1::sim {
namespace {

// Collects what an analyser's assembler makes of the bytes that crossed.
struct Collect : FrameSink {
    std::vector<Frame> frames;
    std::vector<uint8_t> skippedBytes;
    void parseinput(const Frame& f) override { frames.push_back(f); }
    void skipped(uint8_t b) override { skippedBytes.push_back(b); }
};

Collect decode(const std::vector<uint8_t>& bytes) {
    Collect c;
    FrameAssembler a;
    a.receive(bytes.data(), bytes.size(), c);
    return c;
}

TEST(SimLink, ControllerDrivesTheTransportWithinSeconds) {
    MachineConfig mc;
    LinkConfig lc;
    SimLink link(mc, lc);
    std::vector<uint8_t> bytes;
    link.advanceTo(10'000'000);
    link.takeCrossed(bytes);
    const Collect c = decode(bytes);
    int transport = 0;
    for (const Frame& f : c.frames) {
        if (f.group() == 2) ++transport;
    }
    EXPECT_GT(transport, 0);
}

}  // namespace
}  // namespace kt1::sim
