// Live inputs of kt1dump and kt1ctl on the link layer's sources, so neither needs Qt.
#include "tools/dump_live.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/read_stamp.h"
#include "links/host_port.h"
#include "links/serial_source.h"
#include "links/tcp_source.h"
#include "links/udp_source.h"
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

// Says what the program should once a serial port is open.
void tellOfSerial(const SerialSource& port, bool sayParity) {
    if (sayParity && !port.parityKept())
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                     parityNotKeptNotice(port.device()).c_str());
    // Said by whichever program opened it (kt1dump, or kt1ctl driving a machine).
    if (!port.latencyWarning().empty())
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                     port.latencyWarning().c_str());
}

}  // namespace

void addLiveOptions(OptionParser& parser, LiveInput& in, bool driven) {
    // One source only: --tcp, --udp, --serial or --tap.
    auto source = [&in, driven](LinkType kind) -> std::string {
        if (in.kind != LinkType::None) {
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
        if (std::string e = source(LinkType::Tcp); !e.empty()) return e;
        const std::optional<HostPort> target = parseHostPort(value, BareText::Host);
        if (!target || !target->hasPort()) {
            // An IPv6 address runs on into its port without brackets: say how to write it.
            const bool ipv6 = std::count(value.begin(), value.end(), ':') > 1;
            return bad("--tcp",
                       ipv6 ? "HOST:PORT, an IPv6 host in brackets ([::1]:4000)" : "HOST:PORT",
                       value);
        }
        in.host = target->host;
        in.port = target->port;
        return std::string();
    });
    parser.value("--serial", [&in, source, bad](const std::string& value) {
        if (std::string e = source(LinkType::Serial); !e.empty()) return e;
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
        if (std::string e = source(LinkType::Udp); !e.empty()) return e;
        const std::optional<HostPort> local = parseHostPort(value, BareText::Port, 0);
        if (!local || !local->host.empty()) return bad("--udp", "a port number", value);
        in.port = local->port;
        return std::string();
    });
    for (const char* option : {"--from", "--bind"}) {
        const bool from = std::string(option) == "--from";
        parser.value(option, [&in, option, from, bad](const std::string& value) {
            // --from HOST[:PORT], an IPv6 address with a port in brackets: [::1]:4000.
            std::string host = value;
            int port = 0;
            if (from) {
                const std::optional<HostPort> sender = parseHostPort(value, BareText::Host);
                if (!sender) return bad(option, "HOST[:PORT] with a numeric address", value);
                host = sender->host;
                port = sender->hasPort() ? sender->port : 0;
            }
            sockaddr_storage a{};
            socklen_t len = 0;
            if (!toSocketAddress(host, 0, a, len))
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
        if (std::string e = source(LinkType::Tap); !e.empty()) return e;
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
    const OpenWait wait{deadline, &gInterrupted};
    LiveEnd end;
    // One source, or a tap's two receivers.
    std::unique_ptr<LinkSource> one;
    std::unique_ptr<TapPair> tapPair;
    LinkSource* sources[2] = {nullptr, nullptr};
    std::string source;
    switch (in.kind) {
        case LinkType::Tcp: {
            auto tcp = std::make_unique<TcpSource>(in.host, in.port);
            source = "the TCP connection to " + tcp->where();
            end.error = tcp->open(wait);
            one = std::move(tcp);
            break;
        }
        case LinkType::Udp: {
            auto udp = std::make_unique<UdpSource>(in.bind, in.port, in.from, in.fromPort);
            end.error = udp->open(wait);
            if (end.error.empty()) {
                std::fprintf(stderr, "kt1dump: reading UDP on %s:%d from %s\n", in.bind.c_str(),
                             udp->boundPort(), in.fromText().c_str());
            }
            one = std::move(udp);
            break;
        }
        case LinkType::Serial: {
            auto serial = std::make_unique<SerialSource>(in.device);
            end.error = serial->open(wait);
            if (end.error.empty()) tellOfSerial(*serial, true);
            one = std::move(serial);
            break;
        }
        case LinkType::Tap:
            tapPair = std::make_unique<TapPair>(in.device, in.device2);
            for (SerialSource& side : tapPair->sides) {
                if (!end.error.empty()) break;
                end.error = side.open(wait);
                if (end.error.empty()) tellOfSerial(side, true);
            }
            if (end.error.empty()) {
                // What waited in the receivers has no read times: replies timed at 0 ms.
                for (SerialSource& side : tapPair->sides) side.flushInput();
                std::fprintf(stderr,
                             "kt1dump: reading the tap on %s (controller) and %s (machine)\n",
                             in.device.c_str(), in.device2.c_str());
            }
            sources[0] = &tapPair->sides[0];
            sources[1] = &tapPair->sides[1];
            break;
        case LinkType::None:
        case LinkType::Pty:
            end.error = "no live input";
            break;
    }
    if (one) sources[0] = one.get();

    const bool tap = in.kind == LinkType::Tap;
    const bool serial = in.kind == LinkType::Serial || tap;
    const bool udp = in.kind == LinkType::Udp;
    const int count = tap ? 2 : 1;
    pollfd p[2] = {};
    for (int side = 0; side < count && end.error.empty(); ++side)
        p[side] = {sources[side]->descriptor(), POLLIN, 0};
    // A datagram is taken whole, whatever its size: the largest UDP payload fits.
    static uint8_t buffers[2][65536];
    bool stop = false;
    if (end.error.empty() && opened) opened();
    while (end.error.empty() && !gInterrupted && !stop) {
        const int waitMs = deadline.waitMs(quiet ? 100 : 200);
        if (waitMs == 0) break;
        const int ready = ::poll(p, static_cast<nfds_t>(count), waitMs);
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
        LinkRead reads[2];
        int endedSide = -1;
        for (int side = 0; side < count; ++side) {
            if (p[side].revents == 0) continue;
            reads[side] = sources[side]->read(buffers[side], sizeof buffers[side]);
            const LinkRead::Kind kind = reads[side].kind;
            // A UDP socket's errors (an ICMP answer to nothing we sent) end nothing.
            if (udp || endedSide >= 0 || kind == LinkRead::Kind::Bytes ||
                kind == LinkRead::Kind::Nothing || kind == LinkRead::Kind::Dropped)
                continue;
            endedSide = side;
        }
        const size_t got[2] = {reads[0].kind == LinkRead::Kind::Bytes ? reads[0].n : 0,
                               reads[1].kind == LinkRead::Kind::Bytes ? reads[1].n : 0};
        for (int side = 0; side < 2 && !stop; ++side) {
            if (got[side] == 0) continue;
            stop = !feed(LiveRead{buffers[side], got[side], reads[side].stamp, side, serial,
                                  side == 0 && got[1] > 0});
        }
        if (endedSide < 0) continue;
        // The interface closed the connection, or a serial device went away. Without a
        // time limit that is the end of the run; with one, it came too early. A connection
        // that fails (reset) is never a proper end.
        const bool failed = reads[endedSide].kind == LinkRead::Kind::Failed;
        if (in.seconds > 0 || (!serial && failed)) {
            if (serial) source = "the serial device " + (endedSide == 1 ? in.device2 : in.device);
            const char* how = serial ? " went away" : !failed ? " closed" : " ended";
            end.early = source + how + " after " + secondsText(deadline.elapsed());
            if (in.seconds > 0) end.early += " of " + limitText(in.seconds);
            if (failed) end.early += std::string(": ") + std::strerror(reads[endedSide].error);
        }
        break;
    }
    if (udp && one) {
        const auto& u = static_cast<const UdpSource&>(*one);
        end.strangers = u.strangers();
        end.lastStranger = u.lastStranger();
    }
    return end;
}

std::unique_ptr<LinkSource> openLiveLink(const LiveInput& in, std::string& error) {
    const Deadline deadline(in.seconds > 0 ? in.seconds : 5.0);
    const OpenWait wait{deadline, nullptr};
    std::unique_ptr<LinkSource> link;
    if (in.kind == LinkType::Tcp) {
        link = std::make_unique<TcpSource>(in.host, in.port);
        error = link->open(wait);
    } else if (in.kind == LinkType::Serial) {
        auto serial = std::make_unique<SerialSource>(in.device);
        error = serial->open(wait);
        if (error.empty()) tellOfSerial(*serial, false);
        link = std::move(serial);
    } else {
        error = "a machine is driven over --tcp HOST:PORT or --serial DEVICE";
    }
    if (!error.empty()) return nullptr;
    return link;
}

}  // namespace kt1
