#include "sim/sim_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "links/host_port.h"

namespace kt1::sim {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A plain decimal number: digits with at most one point among or after them. No sign, blank,
// exponent, hexadecimal, "inf" or "nan", all of which the C library would take.
bool parseNumber(const std::string& text, double& value) {
    bool digits = false, point = false;
    for (char c : text) {
        if (isDigit(c)) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit)) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return false;
    if (v < static_cast<unsigned long long>(low) || v > static_cast<unsigned long long>(high))
        return false;
    value = static_cast<int64_t>(v);
    return true;
}

bool parseHex(const std::string& text, size_t digits, uint32_t& value) {
    if (text.size() != digits) return false;
    value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

}  // namespace

bool parseEndpoint(const std::string& text, bool hostRequired, Endpoint& endpoint) {
    const std::optional<HostPort> given =
        parseHostPort(text, hostRequired ? BareText::Host : BareText::Port, 0);
    if (!given || !given->hasPort()) return false;  // an IPv6 host before a port needs brackets
    const std::string host = given->host.empty() ? "127.0.0.1" : given->host;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!toSocketAddress(host, given->port, address, length)) return false;
    endpoint.host = host == "localhost" ? "127.0.0.1" : host;
    endpoint.port = given->port;
    return true;
}

std::string simUsage() {
    return "usage: kt1sim [--tcp [HOST:]PORT] [--udp HOST:PORT] [--udp-listen [HOST:]PORT] "
           "[--pty]\n"
           "              [--machine-pty | --machine-serial DEVICE]\n"
           "              [--no-controller] [--no-drive] [--seed N] [--seconds N] [--frames N]\n"
           "              [--fast] [--record FILE] [--noise RATE] [--corrupt RATE]\n"
           "              [--drop-reply RATE] [--lose-byte RATE] [--fps 25|30|29.97]\n"
           "              [--type XXYY] [--reply-delay MS] [--position-rate N] [--status-rate N]\n"
           "              [--position-request ltc|vitc|timer1|timer2] [--wait-client]\n"
           "              [--xmega-map FILE] [--cue HH:MM:SS:FF] [--clip-churn SECONDS]\n"
           "              [--tap-ptys] [--machine NAME] [--list-machines] [--local-at SECONDS]\n"
           "              [--overrun RATE] [--byte-gap MS] [--ring files=N,size=MB,duration=S]\n"
           "              [--fault nak@S+S|jump@S|quiet@S+S]... [--help] [--version]\n"
           "Serves TCP on 127.0.0.1:4000 when none of --tcp, --udp, --pty is given (except\n"
           "for --fast --record, which opens no listener unless one is named).\n"
           "--machine chooses how the machine behaves; --list-machines lists the choices.\n"
           "--machine-pty and --machine-serial give an outside controller the machine's own\n"
           "port (38400 8O1): it gets only the answers to its commands; all crosses the link.\n"
           "--fast runs on simulated time: the bytes of a paced run, as fast as they compute.\n"
           "--record FILE keeps the bytes raw, or as pcapng with each read's simulated time\n"
           "when FILE ends in .pcapng; --ring cuts such a recording into numbered files\n"
           "(FILE's stem, 00001 up, the first block's time), begun when one reaches size MB\n"
           "or duration S, keeping the newest N.\n"
           "--fault injects a fault at S seconds of the run (repeat it for more): nak@S+D\n"
           "answers every command with a Nak for D seconds, jump@S moves the timecode 10 s\n"
           "ahead, quiet@S+D stops the controller for D seconds.\n";
}

std::string parseSimOptions(const std::vector<std::string>& args, SimOptions& o) {
    bool typeGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        auto bad = [&](const std::string& v, const std::string& what) {
            return "bad value for " + a + ": '" + v + "' (" + what + ")";
        };
        std::string v;
        double d = 0;
        int64_t n = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--pty") {
            o.pty = true;
        } else if (a == "--machine-pty") {
            o.machinePty = true;
        } else if (a == "--machine-serial") {
            if (!value(v) || v.empty()) return a + " needs a device";
            o.machineSerial = v;
        } else if (a == "--no-controller") {
            o.link.controller = false;
        } else if (a == "--no-drive") {
            o.link.controllerConfig.drive = false;
        } else if (a == "--fast") {
            o.fast = true;
        } else if (a == "--list-machines") {
            o.listMachines = true;
        } else if (a == "--machine") {
            if (!value(v)) return a + " needs a value";
            o.machine.personality = findPersonality(v);
            if (!o.machine.personality) {
                std::string names;
                for (const Personality& p : personalities())
                    names += (names.empty() ? "" : ", ") + std::string(p.name);
                return bad(v, "one of " + names);
            }
        } else if (a == "--local-at") {
            if (!value(v)) return a + " needs a value";
            if (!parseNumber(v, d) || d > 1e7) return bad(v, "seconds from the start, 0 or more");
            o.machine.localAtUs = static_cast<int64_t>(d * 1e6);
        } else if (a == "--byte-gap") {
            if (!value(v)) return a + " needs a value";
            if (!parseNumber(v, d) || d > 100) return bad(v, "milliseconds from 0 to 100");
            o.link.byteGapUs = static_cast<int64_t>(d * 1000);
        } else if (a == "--wait-client") {
            o.waitClient = true;
        } else if (a == "--tcp" || a == "--udp" || a == "--udp-listen") {
            if (!value(v)) return a + " needs a value";
            Endpoint e;
            if (!parseEndpoint(v, a == "--udp", e)) {
                return bad(v, a == "--udp" ? "HOST:PORT with a numeric address"
                                           : "[HOST:]PORT with a numeric address");
            }
            if (a == "--udp" && e.port == 0)
                return bad(v, "a port from 1 to 65535 for the datagrams to go to");
            (a == "--tcp" ? o.tcp : a == "--udp" ? o.udp : o.udpListen) = e;
        } else if (a == "--seed") {
            if (!value(v)) return a + " needs a value";
            if (!parseInteger(v, 0, INT64_MAX, n)) return bad(v, "a whole number");
            o.link.seed = static_cast<uint64_t>(n);
        } else if (a == "--seconds") {
            if (!value(v)) return a + " needs a value";
            if (!parseNumber(v, d) || !(d > 0) || d > 1e7)
                return bad(v, "a number of seconds above 0");
            o.seconds = d;
        } else if (a == "--frames") {
            if (!value(v)) return a + " needs a value";
            if (!parseInteger(v, 1, INT64_MAX, n)) return bad(v, "a whole number above 0");
            o.link.frameLimit = n;
        } else if (a == "--fault") {
            // KIND@SECONDS[+SECONDS]: nak@60+1, jump@30, quiet@10+30
            if (!value(v)) return a + " needs a value";
            const std::string what = "nak@S+S, jump@S or quiet@S+S in seconds from the start";
            const size_t at = v.find('@');
            const size_t plus = v.find('+', at == std::string::npos ? 0 : at);
            const std::string kind = v.substr(0, at);
            double from = 0, length = 0;
            if (at == std::string::npos ||
                !parseNumber(
                    v.substr(at + 1, plus == std::string::npos ? std::string::npos : plus - at - 1),
                    from) ||
                from > 1e7)
                return bad(v, what);
            const bool spans = kind == "nak" || kind == "quiet";
            if (spans != (plus != std::string::npos) ||
                (spans &&
                 (!parseNumber(v.substr(plus + 1), length) || !(length > 0) || length > 1e7)))
                return bad(v, what);
            const TimeSpan span{static_cast<int64_t>(from * 1e6),
                                static_cast<int64_t>(length * 1e6)};
            if (kind == "nak") {
                o.machine.nakBursts.push_back(span);
            } else if (kind == "quiet") {
                o.link.quiet.push_back(span);
            } else if (kind == "jump") {
                o.machine.jumpsAtUs.push_back(span.fromUs);
            } else {
                return bad(v, what);
            }
        } else if (a == "--ring") {
            if (!value(v)) return a + " needs a value";
            if (std::string why = parseRingPolicy(v, o.ring); !why.empty()) return why;
        } else if (a == "--record" || a == "--xmega-map") {
            if (!value(v) || v.empty()) return a + " needs a file name";
            (a == "--record" ? o.record : o.xmegaMap) = v;
        } else if (a == "--noise" || a == "--corrupt" || a == "--drop-reply" ||
                   a == "--lose-byte" || a == "--overrun") {
            if (!value(v)) return a + " needs a value";
            if (!parseNumber(v, d) || !(d >= 0 && d <= 1)) return bad(v, "a fraction from 0 to 1");
            FaultRates& f = o.link.faults;
            (a == "--noise"        ? f.noise
             : a == "--corrupt"    ? f.corrupt
             : a == "--drop-reply" ? f.dropReply
             : a == "--overrun"    ? f.overrun
                                   : f.loseByte) = d;
        } else if (a == "--fps") {
            if (!value(v)) return a + " needs a value";
            if (!parseFrameRate(v, o.machine.rate)) return bad(v, "25, 30 or 29.97");
        } else if (a == "--type") {
            if (!value(v)) return a + " needs a value";
            uint32_t t = 0;
            if (!parseHex(v, 4, t)) return bad(v, "four hexadecimal digits, e.g. 2025");
            o.machine.typeFamily = static_cast<uint8_t>(t >> 8);
            o.machine.typeModel = static_cast<uint8_t>(t & 0xFF);
            o.machine.standard = static_cast<int>((t >> 8) & 0x0F);
            typeGiven = true;
        } else if (a == "--reply-delay") {
            if (!value(v)) return a + " needs a value";
            if (!parseNumber(v, d) || !(d >= 0 && d <= 100))
                return bad(v, "milliseconds from 0 to 100");
            o.link.replyDelayUs = static_cast<int64_t>(d * 1000);
        } else if (a == "--position-rate" || a == "--status-rate") {
            if (!value(v)) return a + " needs a value";
            if (!parseNumber(v, d) || !(d >= 0 && d <= 200))
                return bad(v, "requests per second, 0 to 200");
            (a == "--position-rate" ? o.link.controllerConfig.positionPerSecond
                                    : o.link.controllerConfig.statusPerSecond) = d;
        } else if (a == "--clip-churn") {
            if (!value(v)) return a + " needs a value";
            if (!parseNumber(v, d) || !(d >= 0.01 && d <= 86400))
                return bad(v, "seconds from 0.01 to 86400");
            o.machine.clipChurnUs = static_cast<int64_t>(d * 1e6);
        } else if (a == "--tap-ptys") {
            o.tapPtys = true;
            o.link.tap = true;
        } else if (a == "--cue") {
            if (!value(v)) return a + " needs a value";
            if (v.empty()) return bad(v, "a timecode HH:MM:SS:FF");
            o.cue = v;
        } else if (a == "--position-request") {
            if (!value(v)) return a + " needs a value";
            static constexpr struct {
                const char* name;
                uint8_t flag;
            } kRequests[] = {{"ltc", 0x01}, {"vitc", 0x02}, {"timer1", 0x04}, {"timer2", 0x08}};
            bool found = false;
            for (const auto& r : kRequests) {
                if (v == r.name) {
                    o.link.controllerConfig.positionFlags = r.flag;
                    found = true;
                }
            }
            if (!found) return bad(v, "ltc, vitc, timer1 or timer2");
        } else {
            return "unknown option " + a;
        }
    }
    o.machine.seed = o.link.seed;
    std::sort(o.machine.jumpsAtUs.begin(), o.machine.jumpsAtUs.end());
    if (o.machinePty && !o.machineSerial.empty())
        return "only one of --machine-pty and --machine-serial";
    if (const Personality* p = o.machine.personality) {
        if (!typeGiven) {
            o.machine.typeFamily = p->typeFamily;
            o.machine.typeModel = p->typeModel;
        }
        if (o.machine.localAtUs >= 0 && !p->hasLocal)
            return "--local-at needs a machine with a local mode; the " + std::string(p->name) +
                   " machine has none";
    }
    if (!o.cue.empty()) {
        // Checked after every option, as the frame rate may come later on the line.
        const int64_t start = timecodeFrame(0, 58, 0, 0, o.machine.rate);
        const int64_t end = timecodeFrame(2, 0, 0, 0, o.machine.rate);
        const int64_t cue = parseTimecodeText(o.cue, o.machine.rate);
        if (cue < start || cue > end)
            return "bad value for --cue: '" + o.cue +
                   "' (a timecode from 00:58:00:00 to 02:00:00:00)";
        o.machine.position = cue;
    }
    if (o.ring.rotates() && !(o.record.size() > 7 && o.record.ends_with(".pcapng")))
        return "--ring needs --record FILE.pcapng";
    // An offline recording needs no listener; anything else without a link serves TCP.
    const bool offline = o.fast && !o.record.empty();
    if (!o.tcp && !o.udp && !o.pty && !offline) o.tcp = Endpoint{"127.0.0.1", kDefaultPort};
    if (o.udpListen && !o.udp) o.udp = Endpoint{"127.0.0.1", kDefaultPort};
    return {};
}

}  // namespace kt1::sim
