// Captures: the cost of recording one read of the link (encoding a packet block) and of
// reading a capture back, block by block.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "engine/base/host.h"
#include "engine/capture/frame_blocks.h"
#include "engine/capture/pcapng.h"
#include "engine/session/session.h"

namespace {

using namespace kt1;

// A read as a TCP link hands it over: a few frames.
std::vector<uint8_t> aRead(size_t n) {
    std::vector<uint8_t> bytes;
    const uint8_t frames[][7] = {{0x61, 0x0C, 0x01, 0x6E},
                                 {0x74, 0x04, 0x10, 0x03, 0x00, 0x01, 0x8C}};
    while (bytes.size() < n) {
        bytes.insert(bytes.end(), frames[0], frames[0] + 4);
        bytes.insert(bytes.end(), frames[1], frames[1] + 7);
    }
    bytes.resize(n);
    return bytes;
}

void BM_EncodePacketBlock(benchmark::State& state) {
    const std::vector<uint8_t> read = aRead(static_cast<size_t>(state.range(0)));
    PcapngEncoder encoder;
    std::vector<uint8_t> out;
    out.reserve(4096);
    int64_t t = 1'765'800'000'000'000;
    for (auto _ : state) {
        out.clear();
        encoder.packet(out, t++, read.data(), read.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodePacketBlock)->Arg(11)->Arg(255);

void BM_ReadCapture(benchmark::State& state) {
    // 10000 reads of 11 bytes, in memory.
    PcapngEncoder encoder;
    std::vector<uint8_t> file;
    encoder.section(file, "bench");
    const std::vector<uint8_t> read = aRead(11);
    for (int i = 0; i < 10000; ++i) encoder.packet(file, i, read.data(), read.size());
    for (auto _ : state) {
        std::FILE* f = fmemopen(file.data(), file.size(), "rb");
        CaptureReader reader(f);
        CaptureBlock b;
        size_t n = 0;
        while (reader.next(b)) n += b.bytes.size();
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadCapture);

void BM_FramesFromReads(benchmark::State& state) {
    const std::vector<uint8_t> bytes = aRead(11 * 1000);
    CaptureBlock read;
    read.hasTime = true;
    read.bytes = bytes;
    size_t blocks = 0;
    FrameBlocks frames([&](const CaptureBlock&) { ++blocks; });
    // The frames come from a session's analyser, which judges them for the blocks.
    struct QuietHost : Host {
        int64_t wallClockMs() const override { return 0; }
    } host;
    Session session(host);
    session.addListener(frames);
    session.beginReplay();
    for (auto _ : state) session.replayBlock(read);
    benchmark::DoNotOptimize(blocks);
    state.SetItemsProcessed(state.iterations() * 2000);  // frames
}
BENCHMARK(BM_FramesFromReads);

}  // namespace
