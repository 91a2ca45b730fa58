// What line health costs on the way in: a controller polling position and status and a
// machine answering, fed as reads of 1 to 64 bytes: unstamped (a file), stamped (reply timing,
// polling rhythm, timecode continuity), through the parity-marking decoder of a serial
// receiver, and as a tap's two receivers merged frame by frame.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/read_stamp.h"
#include "engine/session/session.h"

namespace {

using kt1::Frame;

class BenchHost : public kt1::Host {
  public:
    int64_t wallClockMs() const override { return 45296789; }
};

struct Read {
    int side;  // 0 the controller's pair, 1 the machine's
    std::vector<uint8_t> bytes;
    kt1::ReadStamp stamp;
};

// Each exchange: a request, then 4 ms later its answer, read in pieces; the status answer
// carries a real FF.
std::vector<Read> exchanges(int count, int& frames) {
    std::mt19937 rng(5);
    std::vector<Read> reads;
    int64_t t = 0;
    frames = 0;
    auto add = [&](int side, const Frame& f) {
        for (int at = 0; at < f.length;) {
            const int n = std::min<int>(f.length - at, 1 + static_cast<int>(rng() % 64));
            reads.push_back({side, std::vector<uint8_t>(f.begin() + at, f.begin() + at + n),
                             kt1::ReadStamp{t, kt1::kNoStamp, 45296789}});
            at += n;
            t += 300;
        }
        ++frames;
    };
    for (int i = 0; i < count; ++i) {
        const auto f = static_cast<uint8_t>(i % 25);
        add(0, Frame::make(0x61, 0x0C, {0x01}));
        t += 4000;
        add(1, Frame::make(0x74, 0x04, {f, 0x10, 0x00, 0x01}));
        t += 30000;
        add(0, Frame::make(0x61, 0x20, {0x0F}));
        t += 4000;
        add(1, Frame::make(0x7F, 0x20, {0x00, 0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        t += 30000;
    }
    return reads;
}

enum Mode { Unstamped, Stamped, ParityMarked, Tap };

void BM_LineIntake(benchmark::State& state) {
    const auto mode = static_cast<Mode>(state.range(0));
    int framesPerPass = 0;
    auto reads = exchanges(2000, framesPerPass);
    if (mode == ParityMarked) {
        // As the terminal delivers them with parity marking on: a real FF doubled.
        for (Read& r : reads) {
            std::vector<uint8_t> marked;
            for (uint8_t b : r.bytes) {
                marked.push_back(b);
                if (b == 0xFF) marked.push_back(0xFF);
            }
            r.bytes = marked;
        }
    }
    BenchHost host;
    kt1::Session session(host);
    kt1::Analyser& analyser = session.analyser();
    size_t bytes = 0;
    for (const Read& r : reads) bytes += r.bytes.size();
    for (auto _ : state) {
        for (const Read& r : reads) {
            switch (mode) {
                case Unstamped:
                    analyser.receive(r.bytes.data(), r.bytes.size());
                    break;
                case Stamped:
                    analyser.receive(r.bytes.data(), r.bytes.size(), r.stamp);
                    break;
                case ParityMarked:
                    session.interfaceRead(r.bytes.data(), r.bytes.size(), r.stamp, true);
                    break;
                case Tap:
                    session.tapRead(r.side, r.bytes.data(), r.bytes.size(), r.stamp, false, false);
                    break;
            }
        }
        benchmark::DoNotOptimize(analyser.framesHandled());
    }
    state.SetItemsProcessed(state.iterations() * framesPerPass);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LineIntake)
    ->ArgName("mode")
    ->Arg(Unstamped)
    ->Arg(Stamped)
    ->Arg(ParityMarked)
    ->Arg(Tap)
    ->Unit(benchmark::kMillisecond);

}  // namespace
