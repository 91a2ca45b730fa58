// The floor for reading a link: a plain client that connects to a TCP stream and does nothing
// but poll and read it until the peer closes, then prints its CPU share while bytes came.
// bench/kt1_cpu.sh runs it beside kt1 on the same stream.
// usage: bare_reader PORT   (on 127.0.0.1)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bare_reader PORT\n", stderr);
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        std::perror("bare_reader: connect");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point first{}, last{};
    double firstCpu = 0, lastCpu = 0;
    long long bytes = 0, reads = 0;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        if (reads++ == 0) {
            first = Clock::now();
            firstCpu = cpuSeconds();
        }
        bytes += n;
        last = Clock::now();
        lastCpu = cpuSeconds();
    }
    const double seconds = std::chrono::duration<double>(last - first).count();
    std::printf("bare reader: %lld bytes in %lld reads over %.2f s, CPU %.2f%% of a core\n", bytes,
                reads, seconds, seconds > 0 ? 100.0 * (lastCpu - firstCpu) / seconds : 0.0);
    return 0;
}
