// kt1dump against the simplest programs that could read the same capture, in one process:
//   Kt1dump     kt1dump's own path (engine, printer, --state at the end), output to /dev/null
//   Kt1dumpJson the same with --json: a JSON object per frame (times, exchanges, decoded values)
//   Splitter    read, cut frames by length, check the checksum, count
//   HexPrinter  the splitter that also prints every frame as a line of hex to /dev/null
//   HexFloor    our floor: the least a printer of frames and skipped bytes can do
// The capture is a realistic recording made at start by kt1sim (--fast --seed 1, 2 M frames
// by default; KT1_BENCH_FRAMES changes the count, KT1_BENCH_CAPTURE names an existing file).
// Repetitions run interleaved so the three see the same machine load; after the table the
// program prints frames per second and kt1dump's CPU time as a multiple of the other two
// (best repetition of each), which is the figure to compare across machines.
// Usage: decode_bench [google benchmark options]

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/frame.h"
#include "engine/base/hex.h"
#include "engine/capture/pcapng.h"
#include "engine/session/session.h"
#include "tools/dump_printer.h"

namespace {

std::string gCapture;
// Best CPU seconds per pass and frames per pass, by benchmark name.
std::map<std::string, double> gBest;
std::map<std::string, long> gFrames;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Output sink with kt1dump's stdout buffering.
std::FILE* openNull() {
    std::FILE* f = std::fopen("/dev/null", "w");
    if (!f) std::abort();
    static char buffer[1 << 16];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    return f;
}

// Reads the capture in 64 KiB batches and hands each batch on.
template <typename OnBatch>
void readCapture(OnBatch&& onBatch) {
    std::FILE* in = std::fopen(gCapture.c_str(), "rb");
    if (!in) std::abort();
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n == 0) break;
        onBatch(buffer.data(), n);
    }
    std::fclose(in);
}

// The plain splitter: a frame is accepted when its checksum holds, else one byte is skipped.
// A frame cut by a batch boundary waits in `pending` for the next batch.
template <typename OnFrame>
long splitCapture(OnFrame&& onFrame) {
    long frames = 0;
    std::vector<uint8_t> pending;
    readCapture([&](const uint8_t* bytes, size_t n) {
        pending.insert(pending.end(), bytes, bytes + n);
        size_t at = 0;
        while (at < pending.size()) {
            const size_t length = static_cast<size_t>(kt1::frameLength(pending[at]));
            if (at + length > pending.size()) break;
            if (kt1::checksum(&pending[at], length - 1) == pending[at + length - 1]) {
                onFrame(&pending[at], length);
                ++frames;
                at += length;
            } else {
                ++at;
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    });
    return frames;
}

void record(benchmark::State& state, const char* name, double seconds, long frames) {
    double& best = gBest.try_emplace(name, std::numeric_limits<double>::max()).first->second;
    best = std::min(best, seconds);
    gFrames[name] = frames;
    state.counters["frames/s"] = static_cast<double>(frames) / seconds;
}

void runKt1dump(benchmark::State& state, bool json, const char* name) {
    std::FILE* out = openNull();
    for (auto _ : state) {
        const double start = cpuSeconds();
        kt1::DumpHost host;
        kt1::Session session(host);
        kt1::Output output(out);
        kt1::Printer printer(session, output, json);
        session.addListener(printer);
        // As kt1dump reads a file: through the capture reader into the session's replay.
        std::FILE* in = std::fopen(gCapture.c_str(), "rb");
        if (!in) std::abort();
        kt1::CaptureReader reader(in);
        kt1::CaptureBlock block;
        session.beginReplay();
        while (reader.next(block)) session.replayBlock(block);
        session.endReplay();
        session.endOfInput();
        std::fclose(in);
        printer.inputEnded();
        output.line(printer.stateWithTotals());
        output.flush();
        record(state, name, cpuSeconds() - start,
               static_cast<long>(session.analyser().framesHandled()));
    }
    std::fclose(out);
}

void BM_Kt1dump(benchmark::State& state) {
    runKt1dump(state, false, "Kt1dump");
}

void BM_Kt1dumpJson(benchmark::State& state) {
    runKt1dump(state, true, "Kt1dumpJson");
}

void BM_Splitter(benchmark::State& state) {
    for (auto _ : state) {
        const double start = cpuSeconds();
        unsigned sum = 0;
        const long frames = splitCapture([&](const uint8_t* f, size_t) { sum += f[0]; });
        benchmark::DoNotOptimize(sum);
        record(state, "Splitter", cpuSeconds() - start, frames);
    }
}

void BM_HexPrinter(benchmark::State& state) {
    std::FILE* out = openNull();
    std::string text;
    for (auto _ : state) {
        const double start = cpuSeconds();
        const long frames = splitCapture([&](const uint8_t* f, size_t length) {
            for (size_t i = 0; i < length; ++i) {
                text.append(kt1::kHex.digits[f[i]].data(), 2);
                text.push_back(i + 1 < length ? ' ' : '\n');
            }
            if (text.size() >= 65536) {
                std::fwrite(text.data(), 1, text.size(), out);
                text.clear();
            }
        });
        std::fwrite(text.data(), 1, text.size(), out);
        text.clear();
        std::fflush(out);
        record(state, "HexPrinter", cpuSeconds() - start, frames);
    }
    std::fclose(out);
}

// Our floor: the least work a printer of frames can do (the splitter that writes each frame as
// "C: 61 0C 01 6E " and each skipped byte as "XX", one per line, straight into a buffer).
void BM_HexFloor(benchmark::State& state) {
    std::FILE* out = openNull();
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<char> buffer(1 << 16);
    size_t used = 0;
    auto flush = [&] {
        std::fwrite(buffer.data(), 1, used, out);
        used = 0;
    };
    for (auto _ : state) {
        const double start = cpuSeconds();
        long frames = 0;
        std::vector<uint8_t> pending;
        readCapture([&](const uint8_t* bytes, size_t n) {
            pending.insert(pending.end(), bytes, bytes + n);
            size_t at = 0;
            while (at < pending.size()) {
                const uint8_t* p = &pending[at];
                const size_t len = (p[0] & 0x0F) + 3u;
                if (at + len > pending.size()) break;
                unsigned sum = 0;
                for (size_t i = 0; i + 1 < len; ++i) sum += p[i];
                if (used + 3 + 3 * len + 1 > buffer.size()) flush();
                char* o = buffer.data() + used;
                if ((p[0] | p[1] | p[2]) == 0 || p[len - 1] != static_cast<uint8_t>(sum)) {
                    *o++ = kDigits[p[0] >> 4];
                    *o++ = kDigits[p[0] & 15];
                    *o++ = '\n';
                    used = static_cast<size_t>(o - buffer.data());
                    ++at;
                    continue;
                }
                *o++ = (p[0] & 0x10) ? 'D' : 'C';
                *o++ = ':';
                *o++ = ' ';
                for (size_t i = 0; i < len; ++i) {
                    *o++ = kDigits[p[i] >> 4];
                    *o++ = kDigits[p[i] & 15];
                    *o++ = ' ';
                }
                *o++ = '\n';
                used = static_cast<size_t>(o - buffer.data());
                ++frames;
                at += len;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        });
        flush();
        std::fflush(out);
        record(state, "HexFloor", cpuSeconds() - start, frames);
    }
    std::fclose(out);
}

// One pass over the whole capture per repetition.
BENCHMARK(BM_Kt1dump)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kt1dumpJson)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Splitter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexPrinter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// Records the capture with kt1sim into a temporary file; empty on failure.
std::string makeCapture() {
    const char* frames = std::getenv("KT1_BENCH_FRAMES");
    char path[] = "/tmp/kt1_decode_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    const std::string command = std::string("'") + KT1SIM_PATH + "' --fast --seed 1 --frames " +
                                (frames ? frames : "2000000") + " --record '" + path +
                                "' >/dev/null 2>&1";
    std::fprintf(stderr, "recording the capture: %s\n", command.c_str());
    if (std::system(command.c_str()) != 0) {
        std::remove(path);
        return {};
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const char* given = std::getenv("KT1_BENCH_CAPTURE");
    gCapture = given ? given : makeCapture();
    if (gCapture.empty()) {
        std::fprintf(stderr, "decode_bench: kt1sim could not record the capture\n");
        return 1;
    }
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {reps.data(), interleave.data()});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!given) std::remove(gCapture.c_str());

    if (gBest.count("Kt1dump")) {
        const double dump = gBest["Kt1dump"];
        std::printf("\nbest CPU time of a pass over %ld frames:\n", gFrames["Kt1dump"]);
        const double json = gBest.count("Kt1dumpJson") ? gBest["Kt1dumpJson"] : 0;
        for (const auto& [name, seconds] : gBest) {
            std::printf("  %-11s %8.1f ms  %6.2f M frames/s  kt1dump takes %6.1fx", name.c_str(),
                        seconds * 1e3, static_cast<double>(gFrames[name]) / seconds * 1e-6,
                        dump / seconds);
            if (json > 0) std::printf(", --json %6.1fx", json / seconds);
            std::printf("\n");
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of this process: %.1f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
