// The simulator: how fast --fast generates a seeded run (frames of link traffic per second of
// one core), and how long an outside controller on the machine port waits for its answers.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim_link.h"

namespace {

using kt1::sim::FrameRate;
using kt1::sim::LinkConfig;
using kt1::sim::MachineConfig;
using kt1::sim::SimLink;
using Clock = std::chrono::steady_clock;

// What kt1sim --fast does: a simulated second at a time, the crossed bytes taken each time.
void runFrames(SimLink& link, int64_t frames, std::vector<uint8_t>& out) {
    while (link.stats().frames < frames) {
        link.advanceTo(link.now() + 1'000'000);
        out.clear();
        link.takeCrossed(out);
    }
}

void BM_FastGeneration(benchmark::State& state) {
    MachineConfig machine;
    machine.rate = state.range(0) ? FrameRate::Fps2997 : FrameRate::Fps25;
    LinkConfig config;
    if (state.range(1)) config.faults = {0.1, 0.01, 0.01, 0.01};
    const int64_t frames = 200'000;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        SimLink link(machine, config);
        runFrames(link, frames, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FastGeneration)
    ->ArgNames({"ntsc", "faults"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// kt1sim started with the machine port; returns its pid and the port's path.
pid_t startSim(const std::vector<std::string>& extra, std::string& path) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<std::string> args = {KT1SIM_PATH, "--machine-pty", "--tcp", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[256];
    while (text.find("machine pseudo-terminal ") == std::string::npos ||
           text.find('\n', text.find("machine pseudo-terminal ")) == std::string::npos) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    const size_t at = text.find("machine pseudo-terminal ");
    if (at != std::string::npos) {
        const size_t from = at + 24;
        path = text.substr(from, text.find('\n', from) - from);
    }
    return pid;
}

int openController(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// From the poll's last byte handed to the port to the answer's last byte read, in ms.
void BM_MachinePortReplyTime(benchmark::State& state) {
    std::vector<std::string> extra;
    if (!state.range(0)) extra.push_back("--no-controller");
    std::string path;
    const pid_t sim = startSim(extra, path);
    const int fd = path.empty() ? -1 : openController(path);
    if (fd < 0) {
        state.SkipWithError("kt1sim did not open its machine port");
        if (sim > 0) ::kill(sim, SIGKILL);
        return;
    }
    const uint8_t poll[] = {0x61, 0x0C, 0x01, 0x6E};
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < 300; ++i) {
            if (::write(fd, poll, sizeof poll) != static_cast<ssize_t>(sizeof poll)) break;
            const auto sent = Clock::now();
            size_t got = 0;
            uint8_t buf[64];
            while (got < 7) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) break;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            if (got != 7) {
                state.SkipWithError("an answer went missing");
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            ::usleep(2000);  // a controller's own pause between polls
        }
    }
    ::close(fd);
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["polls"] = static_cast<double>(ms.size());
}
BENCHMARK(BM_MachinePortReplyTime)
    ->ArgName("with_controller")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
