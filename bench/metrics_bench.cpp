// kt1dump's live decoding with and without --metrics, in one process: the session with
// kt1dump's printer (output to /dev/null) takes a polled link's bytes in reads of 64 bytes,
// each read stamped as a live one; the second variant also serves the metrics while a scraper
// thread fetches /metrics over loopback every 10 ms (a hundred times Prometheus's usual pace).
// A third variant repeats the first (no metrics) as a control: what separates the two plain
// ones is the run's noise, the yardstick for the loss. The three take turns, each repetition
// starting with the next, and the decoding thread's own CPU time is what counts, so the
// server's thread does not count against the decoder unless it slows it. After the table the
// program prints frames per second of each (best pass), the noise and the loss. BM_Scrape
// times one scrape on the server's side.
// Usage: metrics_bench [google benchmark options]; KT1_BENCH_FRAMES sets the frames per pass.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/frame.h"
#include "engine/session/session.h"
#include "metrics/link_metrics.h"
#include "tools/dump_printer.h"

namespace {

std::vector<uint8_t> gLink;
long gFrames = 0;
// Best pass of each variant: without metrics, with them, without again (the control).
enum Variant { kPlain, kMetrics, kControl, kVariants };
double gBest[kVariants] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::max()};

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uint8_t bcd(int v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// A controller polling a playing machine: position requests and their replies, a status
// request and its reply every tenth turn.
void makeLink(long frames) {
    auto put = [](const kt1::Frame& f) { gLink.insert(gLink.end(), f.begin(), f.end()); };
    for (long turn = 0; gFrames < frames; ++turn) {
        put(kt1::Frame::make(0x61, 0x0C, {0x01}));
        const long tc = turn + 108000;  // from 01:00:00:00 at 30 frames a second
        put(kt1::Frame::make(
            0x74, 0x04,
            {bcd(static_cast<int>(tc % 30)), bcd(static_cast<int>(tc / 30 % 60)),
             bcd(static_cast<int>(tc / 1800 % 60)), bcd(static_cast<int>(tc / 108000 % 24))}));
        gFrames += 2;
        if (turn % 10 == 0) {
            put(kt1::Frame::make(0x61, 0x20, {0x0F}));
            put(kt1::Frame::make(0x7F, 0x20, {0x00, 0x81, 0x80}));
            gFrames += 2;
        }
    }
}

// Fetches /metrics every 10 ms until told to stop.
void scrape(int port, const std::atomic<bool>& stop, long& scrapes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static constexpr char kRequest[] = "GET /metrics HTTP/1.0\r\n\r\n";
    char buffer[65536];
    while (!stop.load()) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            ::write(s, kRequest, sizeof kRequest - 1) > 0) {
            while (::read(s, buffer, sizeof buffer) > 0) {
            }
            ++scrapes;
        }
        if (s >= 0) ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One pass of kt1dump's live path over the link; with metrics served and scraped meanwhile.
double pass(std::FILE* out, bool metrics, long& scrapes) {
    kt1::DumpHost host;
    kt1::Session session(host);
    kt1::Output output(out);
    kt1::Printer printer(session, output, false);
    session.addListener(printer);
    std::unique_ptr<kt1::MetricsServer> served;
    std::atomic<bool> stop{false};
    std::thread scraper;
    if (metrics) {
        std::string error;
        served = kt1::MetricsServer::serve(session, "127.0.0.1:0", "bench", "metrics_bench", error);
        if (!served) {
            std::fprintf(stderr, "metrics_bench: %s\n", error.c_str());
            std::abort();
        }
        scraper = std::thread(scrape, served->port(), std::cref(stop), std::ref(scrapes));
    }
    const double start = threadCpuSeconds();
    int64_t micros = 0;
    for (size_t at = 0; at < gLink.size(); at += 64) {
        // 64 bytes at 38400 baud (11 bits a byte) take about 18 ms on the line.
        micros += 18333;
        const kt1::ReadStamp stamp{micros, micros, kt1::kNoStamp};
        session.interfaceRead(gLink.data() + at, std::min<size_t>(64, gLink.size() - at), stamp);
    }
    output.flush();
    const double seconds = threadCpuSeconds() - start;
    if (session.analyser().framesHandled() != static_cast<uint64_t>(gFrames)) std::abort();
    stop = true;
    if (scraper.joinable()) scraper.join();
    return seconds;
}

void BM_LiveDecoding(benchmark::State& state) {
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!out) std::abort();
    static char buffer[1 << 16];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    long scrapes = 0;
    int first = 0;
    for (auto _ : state) {
        for (int i = 0; i < kVariants; ++i) {
            const int variant = (first + i) % kVariants;
            double& best = gBest[variant];
            best = std::min(best, pass(out, variant == kMetrics, scrapes));
        }
        first = (first + 1) % kVariants;
    }
    state.counters["plain frames/s"] = static_cast<double>(gFrames) / gBest[kPlain];
    state.counters["metrics frames/s"] = static_cast<double>(gFrames) / gBest[kMetrics];
    state.counters["scrapes"] = static_cast<double>(scrapes);
    std::fclose(out);
}

BENCHMARK(BM_LiveDecoding)->Iterations(9)->Unit(benchmark::kMillisecond);

// What one scrape costs the server's thread: the families from the counters, and their text.
void BM_Scrape(benchmark::State& state) {
    kt1::DumpHost host;
    kt1::Session session(host);
    kt1::LinkMetrics metrics(session, "bench");
    session.addListener(metrics);
    session.interfaceRead(gLink.data(), std::min<size_t>(gLink.size(), 4096),
                          kt1::ReadStamp{18333, 18333, kt1::kNoStamp});
    metrics.quiet();  // the figures of that read, as a scrape after it sees them
    for (auto _ : state)
        benchmark::DoNotOptimize(prometheus::TextSerializer().Serialize(metrics.collect()));
    session.removeListener(metrics);
}
BENCHMARK(BM_Scrape)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const char* frames = std::getenv("KT1_BENCH_FRAMES");
    makeLink(frames ? std::atol(frames) : 1000000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double plain = std::min(gBest[kPlain], gBest[kControl]);
    std::printf("\nbest decoding CPU time of a pass over %ld frames:\n", gFrames);
    auto row = [](const char* what, double seconds) {
        std::printf("  %-24s %8.1f ms  %6.2f M frames/s", what, seconds * 1e3,
                    static_cast<double>(gFrames) / seconds * 1e-6);
    };
    row("without --metrics", gBest[kPlain]);
    std::printf("\n");
    row("without, again (control)", gBest[kControl]);
    std::printf("  (noise %.1f %%)\n",
                (std::max(gBest[kPlain], gBest[kControl]) / plain - 1) * 100);
    row("with --metrics", gBest[kMetrics]);
    std::printf("  (%+.1f %% time, %+.1f ns a frame)\n", (gBest[kMetrics] / plain - 1) * 100,
                (gBest[kMetrics] - plain) / static_cast<double>(gFrames) * 1e9);
    return 0;
}
