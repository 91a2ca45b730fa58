// Frames per second through the whole engine: assembler, dispatcher, trace ring, tables and
// names, for a realistic mix of traffic cut into batches of 1 to 255 bytes.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/app/analyser.h"

namespace {

using kt1::Frame;

class BenchHost : public kt1::Host {
  public:
    int64_t wallClockMs() const override { return 45296789; }
};

void append(std::vector<uint8_t>& out, const Frame& f) {
    out.insert(out.end(), f.begin(), f.end());
}

// One cycle of controller polling and machine answers, with the odd transport command,
// track arming, a long status return and line noise.
std::vector<uint8_t> trafficMix(int cycles, int& frames) {
    std::mt19937 rng(7);
    std::vector<uint8_t> out;
    frames = 0;
    for (int i = 0; i < cycles; ++i) {
        const auto f = static_cast<uint8_t>(i % 25);
        append(out, Frame::make(0x61, 0x0C, {0x01}));
        append(out, Frame::make(0x74, 0x04, {f, 0x10, 0x00, 0x01}));
        append(out, Frame::make(0x61, 0x20, {0x0F}));
        append(out, Frame::make(0x7F, 0x20,
                                {0x00, 0x81, static_cast<uint8_t>(i & 0x3F), 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0}));
        append(out, Frame::make(0x20, static_cast<uint8_t>(i % 3 == 0 ? 0x01 : 0x00)));
        append(out, Frame::make(0x10, 0x01));
        append(out, Frame::make(0x44, 0x30, {0x0F, 0x03, 0x00, 0x00}));
        append(out, Frame::make(0x74, 0x30, {0x0F, 0x03, 0x00, 0x00}));
        frames += 8;
        if (i % 16 == 0) out.push_back(static_cast<uint8_t>(0x80 | (rng() & 0x7F)));
    }
    return out;
}

void BM_AnalyserFrames(benchmark::State& state) {
    int framesPerPass = 0;
    const auto stream = trafficMix(4000, framesPerPass);
    std::mt19937 rng(11);
    std::vector<size_t> cuts;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = 1 + rng() % 255;
        cuts.push_back(n);
        at += n;
    }
    BenchHost host;
    kt1::Analyser analyser(host);
    for (auto _ : state) {
        size_t at = 0;
        for (size_t n : cuts) {
            const size_t take = std::min(n, stream.size() - at);
            analyser.receive(stream.data() + at, take);
            at += take;
        }
        benchmark::DoNotOptimize(analyser.framesHandled());
    }
    state.SetItemsProcessed(state.iterations() * framesPerPass);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_AnalyserFrames)->Unit(benchmark::kMillisecond);

}  // namespace
