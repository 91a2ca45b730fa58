// Live inputs of kt1dump on plain POSIX sockets and termios, so the decoder needs no Qt.
#include "tools/dump_live.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/read_stamp.h"
#include "serial/adapter_latency.h"
#include "serial/serial_setup.h"

namespace kt1 {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
// The input a signal empties, and /dev/null to empty it with; -1 for none.
volatile std::sig_atomic_t gCutFd = -1;
volatile std::sig_atomic_t gNullFd = -1;
int gGuards = 0;
struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};
struct sigaction gPreviousHup {};

void onInterrupt(int) {
    const int saved = errno;
    gInterrupted = 1;
    if (gCutFd >= 0 && gNullFd >= 0) ::dup2(gNullFd, gCutFd);
    errno = saved;
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 65535) return false;
    port = v;
    return true;
}

// Numeric IPv4 or IPv6 address, or localhost.
bool toAddress(const std::string& host, int port, sockaddr_storage& out, socklen_t& len) {
    std::memset(&out, 0, sizeof out);
    const std::string h = host == "localhost" ? "127.0.0.1" : host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, h.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, h.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

int portOf(const sockaddr_storage& a) {
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                        : reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

std::string addressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "?";
    const void* raw =
        a.ss_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(a).sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
    ::inet_ntop(a.ss_family, raw, text, sizeof text);
    const std::string host = a.ss_family == AF_INET6 ? "[" + std::string(text) + "]" : text;
    return host + ":" + std::to_string(portOf(a));
}

bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    }
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// The end of a run of --seconds; without a limit it never comes.
class Deadline {
  public:
    explicit Deadline(double seconds)
        : limited_(seconds > 0),
          start_(Clock::now()),
          end_(start_ + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6))) {}
    // Milliseconds to wait at most before looking again; 0 once the time is up.
    int waitMs(int most) const {
        if (!limited_) return most;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return static_cast<int>(std::clamp<int64_t>(left, 0, most));
    }
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  private:
    bool limited_;
    Clock::time_point start_;
    Clock::time_point end_;
};

std::string secondsText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

std::string limitText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// Waits for a non-blocking connect to finish, until the deadline or an interrupt.
std::string finishConnect(int s, const std::string& where, const LiveInput& in,
                          const Deadline& deadline) {
    for (;;) {
        if (gInterrupted) return "interrupted while connecting to " + where;
        const int waitMs = deadline.waitMs(200);
        if (waitMs == 0) {
            return "cannot connect to " + where + ": no answer within " + limitText(in.seconds);
        }
        pollfd p{s, POLLOUT, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR) return systemError("cannot connect to " + where);
        if (ready <= 0) continue;
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
        if (soError == 0) return {};
        errno = soError;
        return systemError("cannot connect to " + where);
    }
}

std::string openTcp(const LiveInput& in, Fd& fd, const Deadline& deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string where = in.host + ":" + std::to_string(in.port);
    if (const int rc = getaddrinfo(in.host.c_str(), std::to_string(in.port).c_str(), &hints, &list);
        rc != 0) {
        return "cannot find " + in.host + ": " + gai_strerror(rc);
    }
    std::string error = "cannot connect to " + where;
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) continue;
        fd.reset(s);
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            error.clear();
        } else if (errno == EINPROGRESS) {
            error = finishConnect(s, where, in, deadline);
        } else {
            error = systemError("cannot connect to " + where);
        }
        // Time that ran out is not given again to the next address.
        if (error.empty() || deadline.waitMs(1) == 0 || gInterrupted) break;
    }
    freeaddrinfo(list);
    if (!error.empty()) fd.reset(-1);
    return error;
}

std::string openUdp(const LiveInput& in, Fd& fd, sockaddr_storage& from) {
    sockaddr_storage local{};
    socklen_t localLen = 0;
    socklen_t fromLen = 0;
    if (!toAddress(in.bind, in.port, local, localLen))
        return "--bind takes a numeric address, not '" + in.bind + "'";
    if (!toAddress(in.from, in.fromPort, from, fromLen))
        return "--from takes a numeric address, not '" + in.from + "'";
    const int s = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return systemError("cannot open a UDP socket");
    fd.reset(s);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), localLen) != 0) {
        return systemError("cannot bind UDP " + in.bind + ":" + std::to_string(in.port));
    }
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    const int port = portOf(bound);
    std::fprintf(stderr, "kt1dump: reading UDP on %s:%d from %s\n", in.bind.c_str(), port,
                 in.fromText().c_str());
    return {};
}

// precision, when given, learns how precise the port's read stamps are. A reader that decodes
// the line (kt1dump) says when it holds no parity: its parity errors then mean nothing.
std::string openSerial(const std::string& device, Fd& fd, StampPrecision* precision = nullptr,
                       bool sayParity = false) {
    const int s = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) return systemError("cannot open " + device);
    fd.reset(s);
    SerialSetup setup;
    std::string error;
    if (!setUpSerialLine(s, setup, error)) return device + " " + error;
    if (sayParity && !setup.parityKept)
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                     parityNotKeptNotice(device).c_str());
    // A USB adapter's latency timer decides how late its reads can be.
    const AdapterLatency latency = lowerAdapterLatency(device);
    // Said by whichever program opened it (kt1dump, or kt1ctl driving a machine).
    if (const std::string warning = adapterLatencyWarning(latency); !warning.empty())
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, warning.c_str());
    if (precision) *precision = latency.precision();
    return {};
}

}  // namespace

void addLiveOptions(OptionParser& parser, LiveInput& in, bool driven) {
    // One source only: --tcp, --udp, --serial or --tap.
    auto source = [&in, driven](LiveInput::Kind kind) -> std::string {
        if (in.kind != LiveInput::Kind::None) {
            return driven ? "only one of --tcp and --serial may be given"
                          : "only one of --tcp, --udp and --serial (or --tap) may be given";
        }
        in.kind = kind;
        return {};
    };
    auto bad = [](const char* option, const std::string& what, const std::string& value) {
        return std::string(option) + " takes " + what + ", not '" + value + "'";
    };
    parser.value("--tcp", [&in, source, bad](const std::string& value) {
        if (std::string e = source(LiveInput::Kind::Tcp); !e.empty()) return e;
        const size_t colon = value.rfind(':');
        if (colon == std::string::npos || colon == 0 ||
            !parsePort(value.substr(colon + 1), in.port) || in.port == 0) {
            return bad("--tcp", "HOST:PORT", value);
        }
        in.host = value.substr(0, colon);
        if (in.host.size() > 2 && in.host.front() == '[' && in.host.back() == ']')
            in.host = in.host.substr(1, in.host.size() - 2);
        return std::string();
    });
    parser.value("--serial", [&in, source, bad](const std::string& value) {
        if (std::string e = source(LiveInput::Kind::Serial); !e.empty()) return e;
        if (value.empty()) return bad("--serial", "a device path", value);
        in.device = value;
        return std::string();
    });
    parser.value("--seconds", [&in, bad](const std::string& value) {
        double s = 0;
        if (!parseDecimalFraction(value, s) || !(s > 0) || s > 1e7)
            return bad("--seconds", "a number of seconds above 0", value);
        in.seconds = s;
        return std::string();
    });
    if (driven) return;  // a machine is driven over TCP or its own port only
    parser.value("--udp", [&in, source, bad](const std::string& value) {
        if (std::string e = source(LiveInput::Kind::Udp); !e.empty()) return e;
        if (!parsePort(value, in.port)) return bad("--udp", "a port number", value);
        return std::string();
    });
    for (const char* option : {"--from", "--bind"}) {
        const bool from = std::string(option) == "--from";
        parser.value(option, [&in, option, from, bad](const std::string& value) {
            // --from HOST[:PORT], an IPv6 address with a port in brackets: [::1]:4000.
            std::string host = value;
            int port = 0;
            const size_t colon = value.rfind(':');
            if (from && !value.empty() && value.front() == '[') {
                const size_t close = value.find(']');
                if (close == std::string::npos ||
                    (close + 1 < value.size() &&
                     (value[close + 1] != ':' || !parsePort(value.substr(close + 2), port) ||
                      port == 0)))
                    return bad(option, "HOST[:PORT] with a numeric address", value);
                host = value.substr(1, close - 1);
            } else if (from && colon != std::string::npos &&
                       value.find(':') == colon) {  // one colon: IPv4 or a name and a port
                if (!parsePort(value.substr(colon + 1), port) || port == 0)
                    return bad(option, "HOST[:PORT] with a numeric address", value);
                host = value.substr(0, colon);
            }
            sockaddr_storage a{};
            socklen_t len = 0;
            if (!toAddress(host, 0, a, len))
                return bad(option,
                           from ? "HOST[:PORT] with a numeric address" : "a numeric address",
                           value);
            (from ? in.from : in.bind) = host == "localhost" ? "127.0.0.1" : host;
            if (from) in.fromPort = port;
            in.addressGiven = true;
            return std::string();
        });
    }
    parser.value("--tap", [&in, source, bad](const std::string& value) {
        if (std::string e = source(LiveInput::Kind::Tap); !e.empty()) return e;
        const size_t comma = value.find(',');
        if (comma == std::string::npos || comma == 0 || comma + 1 == value.size() ||
            value.find(',', comma + 1) != std::string::npos) {
            return bad("--tap", "DEV1,DEV2 (the controller's side, then the machine's)", value);
        }
        in.device = value.substr(0, comma);
        in.device2 = value.substr(comma + 1);
        return std::string();
    });
}

InterruptGuard::InterruptGuard(int inputFd) : previousFd_(gCutFd), outermost_(gGuards == 0) {
    ++gGuards;
    if (inputFd >= 0) {
        if (gNullFd < 0) gNullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        gCutFd = inputFd;
    }
    if (!outermost_) return;
    gInterrupted = 0;
    // Calls restart: output cut by a signal would lose its line; a read of the emptied input
    // restarts on /dev/null and ends.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &gPreviousInt);
    ::sigaction(SIGTERM, &action, &gPreviousTerm);
    // A closed terminal (an SSH session dropping) ends the run as TERM does, with every
    // output written.
    ::sigaction(SIGHUP, &action, &gPreviousHup);
}

InterruptGuard::~InterruptGuard() {
    --gGuards;
    gCutFd = previousFd_;
    if (!outermost_) return;
    ::sigaction(SIGINT, &gPreviousInt, nullptr);
    ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
    ::sigaction(SIGHUP, &gPreviousHup, nullptr);
}

bool InterruptGuard::interrupted() {
    return gInterrupted != 0;
}

LiveEnd runLive(const LiveInput& in, const std::function<bool(const LiveRead&)>& feed,
                const std::function<void()>& quiet, const std::function<void()>& opened) {
    const InterruptGuard guard;
    const Deadline deadline(in.seconds);
    LiveEnd end;
    Fd fd, fd2;
    sockaddr_storage from{};
    std::string source;
    // How precise each receiver's stamps are: an interface's network batches have no bound.
    StampPrecision precision[2] = {StampPrecision::network(), StampPrecision::network()};
    switch (in.kind) {
        case LiveInput::Kind::Tcp:
            end.error = openTcp(in, fd, deadline);
            source = "the TCP connection to " + in.host + ":" + std::to_string(in.port);
            break;
        case LiveInput::Kind::Udp:
            end.error = openUdp(in, fd, from);
            break;
        case LiveInput::Kind::Serial:
            end.error = openSerial(in.device, fd, &precision[0], true);
            break;
        case LiveInput::Kind::Tap:
            end.error = openSerial(in.device, fd, &precision[0], true);
            if (end.error.empty()) end.error = openSerial(in.device2, fd2, &precision[1], true);
            if (end.error.empty()) {
                // What waited in the receivers has no read times: replies timed at 0 ms.
                ::tcflush(fd.get(), TCIFLUSH);
                ::tcflush(fd2.get(), TCIFLUSH);
                std::fprintf(stderr,
                             "kt1dump: reading the tap on %s (controller) and %s (machine)\n",
                             in.device.c_str(), in.device2.c_str());
            }
            break;
        case LiveInput::Kind::None:
            end.error = "no live input";
            break;
    }

    const bool tap = in.kind == LiveInput::Kind::Tap;
    const bool serial = in.kind == LiveInput::Kind::Serial || tap;
    const bool udp = in.kind == LiveInput::Kind::Udp;
    pollfd p[2] = {{fd.get(), POLLIN, 0}, {fd2.get(), POLLIN, 0}};
    // A datagram is taken whole, whatever its size: the largest UDP payload fits.
    static uint8_t buffers[2][65536];
    bool stop = false;
    if (end.error.empty() && opened) opened();
    while (end.error.empty() && !gInterrupted && !stop) {
        const int waitMs = deadline.waitMs(quiet ? 100 : 200);
        if (waitMs == 0) break;
        const int ready = ::poll(p, tap ? 2 : 1, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            end.error = systemError("poll");
            break;
        }
        if (ready == 0) {
            if (quiet) quiet();
            continue;
        }
        // Every receiver that is ready (a tap has two) is read before any is handed on, each
        // read with its own stamp; when one ends, what the other has received is still read.
        size_t got[2] = {0, 0};
        ReadStamp stamps[2];
        int endedSide = -1;
        ssize_t endedWith = 0;
        int endedErrno = 0;
        for (int side = 0; side < (tap ? 2 : 1); ++side) {
            if (p[side].revents == 0) continue;
            uint8_t* buffer = buffers[side];
            ssize_t n = 0;
            if (udp) {
                sockaddr_storage sender{};
                socklen_t senderLen = sizeof sender;
                n = ::recvfrom(p[side].fd, buffer, sizeof buffers[side], 0,
                               reinterpret_cast<sockaddr*>(&sender), &senderLen);
                // Datagrams from anyone but the interface are not ours to decode.
                if (n >= 0 && (!sameHost(sender, from) ||
                               (in.fromPort != 0 && portOf(sender) != in.fromPort))) {
                    ++end.strangers;
                    end.lastStranger = addressText(sender);
                    continue;
                }
            } else {
                n = ::read(p[side].fd, buffer, sizeof buffers[side]);
            }
            if (n > 0) {
                got[side] = static_cast<size_t>(n);
                stamps[side] =
                    ReadStamp{readStampMicros(), epochMicrosNow(), kNoStamp, precision[side]};
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (udp || endedSide >= 0) continue;
            endedSide = side;
            endedWith = n;
            endedErrno = errno;
        }
        for (int side = 0; side < 2 && !stop; ++side) {
            if (got[side] == 0) continue;
            stop = !feed(LiveRead{buffers[side], got[side], stamps[side], side, serial,
                                  side == 0 && got[1] > 0});
        }
        if (endedSide < 0) continue;
        // The interface closed the connection, or a serial device went away. Without a
        // time limit that is the end of the run; with one, it came too early. A connection
        // that fails (reset) is never a proper end.
        if (in.seconds > 0 || (!serial && endedWith < 0)) {
            if (serial) source = "the serial device " + (endedSide == 1 ? in.device2 : in.device);
            const char* how = serial ? " went away" : endedWith == 0 ? " closed" : " ended";
            end.early = source + how + " after " + secondsText(deadline.elapsed());
            if (in.seconds > 0) end.early += " of " + limitText(in.seconds);
            if (endedWith < 0) end.early += std::string(": ") + std::strerror(endedErrno);
        }
        break;
    }
    return end;
}

int openLiveLink(const LiveInput& in, std::string& error, StampPrecision* precision) {
    const Deadline deadline(in.seconds > 0 ? in.seconds : 5.0);
    Fd fd;
    if (in.kind == LiveInput::Kind::Tcp) {
        error = openTcp(in, fd, deadline);
    } else if (in.kind == LiveInput::Kind::Serial) {
        error = openSerial(in.device, fd, precision);
    } else {
        error = "a machine is driven over --tcp HOST:PORT or --serial DEVICE";
    }
    if (!error.empty()) return -1;
    const int s = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    if (s < 0) error = systemError("cannot keep the link open");
    return s;
}

}  // namespace kt1
