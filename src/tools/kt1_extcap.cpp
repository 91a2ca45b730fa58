// kt1-extcap: live 9-pin capture for Wireshark. Wireshark runs it from its extcap folder to
// list interfaces (the serial ports that exist, a tap pair, an analyser interface over TCP)
// and to capture from one of them: the link is decoded by kt1dump's own run and written as
// the frames file kt1dump --pcapng-frames writes, into the FIFO Wireshark reads.
//
// Its configuration comes only through extcap's arguments; it connects out (TCP) or opens a
// port, and listens on nothing.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dump_run.h"

#ifndef KT1_VERSION
#define KT1_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: kt1-extcap --extcap-interfaces [--extcap-version=V]\n"
    "       kt1-extcap --extcap-interface IF --extcap-dlts | --extcap-config\n"
    "       kt1-extcap --extcap-interface IF --capture --fifo PATH [--address HOST:PORT]\n"
    "                  [--transmit DEVICE --receive DEVICE]\n"
    "Wireshark's extcap program for 9-pin links: Wireshark runs it, not a user.\n"
    "  --extcap-interfaces      list the interfaces: kt1-tcp, kt1-tap and kt1-serial-NAME\n"
    "                           for each serial port that exists\n"
    "  --extcap-interface IF    the interface asked about or captured from\n"
    "  --extcap-dlts            the link type of IF\n"
    "  --extcap-config          the settings IF takes\n"
    "  --capture --fifo PATH    capture from IF into PATH as 9-pin frames (pcapng)\n"
    "  --address HOST:PORT      kt1-tcp: the analyser interface (default 127.0.0.1:4000)\n"
    "  --transmit DEVICE        kt1-tap: the receiver on the controller's transmit pair\n"
    "  --receive DEVICE         kt1-tap: the receiver on the machine's transmit pair\n"
    "  --help, --version\n";

constexpr std::string_view kSerialPrefix = "kt1-serial-";

// The serial ports a user may choose, as kt1's chooser numbers them.
struct PortRange {
    const char* stem;
    int count;
};
constexpr PortRange kPorts[] = {{"ttyUSB", 16}, {"ttyACM", 16}, {"ttyS", 18}};

std::vector<std::string> serialPorts() {
    std::vector<std::string> names;
    for (const PortRange& r : kPorts) {
        for (int i = 0; i < r.count; ++i) {
            const std::string name = r.stem + std::to_string(i);
            if (::access(("/dev/" + name).c_str(), F_OK) == 0) names.push_back(name);
        }
    }
    return names;
}

// The device of a kt1-serial-NAME interface: only a name of the list, so an interface name
// can never point the capture at another file.
std::string serialDevice(std::string_view interface) {
    if (!interface.starts_with(kSerialPrefix)) return {};
    const std::string_view name = interface.substr(kSerialPrefix.size());
    for (const PortRange& r : kPorts) {
        for (int i = 0; i < r.count; ++i) {
            if (name == r.stem + std::to_string(i)) return "/dev/" + std::string(name);
        }
    }
    return {};
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kt1-extcap: %s\n", message.c_str());
    return 2;
}

void listInterfaces() {
    std::printf("extcap {version=%s}\n", KT1_VERSION);
    std::printf("interface {value=kt1-tcp}{display=9-pin analyser interface (TCP)}\n");
    std::printf("interface {value=kt1-tap}{display=9-pin tap pair (two serial receivers)}\n");
    for (const std::string& port : serialPorts()) {
        std::printf("interface {value=%.*s%s}{display=9-pin serial port /dev/%s}\n",
                    static_cast<int>(kSerialPrefix.size()), kSerialPrefix.data(), port.c_str(),
                    port.c_str());
    }
}

void listConfig(const std::string& interface) {
    if (interface == "kt1-tcp") {
        std::printf(
            "arg {number=0}{call=--address}{display=Address}{type=string}"
            "{default=127.0.0.1:4000}{tooltip=HOST:PORT of the analyser interface}"
            "{validation=^[^ :]+:[0-9]+$}{required=true}\n");
    } else if (interface == "kt1-tap") {
        std::printf(
            "arg {number=0}{call=--transmit}{display=Controller's transmit}{type=fileselect}"
            "{mustexist=true}{tooltip=The receiver on the controller's transmit pair}"
            "{required=true}\n"
            "arg {number=1}{call=--receive}{display=Machine's transmit}{type=fileselect}"
            "{mustexist=true}{tooltip=The receiver on the machine's transmit pair}"
            "{required=true}\n");
    }
}

struct Request {
    bool interfaces = false, dlts = false, config = false, capture = false;
    bool help = false, version = false;
    std::string interface, fifo, address = "127.0.0.1:4000", transmit, receive;
};

// Wireshark passes "--name value" or "--name=value"; anything else is refused.
std::string parse(int argc, char** argv, Request& r) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool inlineValue = false;
        if (const size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            inlineValue = true;
        }
        auto take = [&](std::string& to) {
            if (inlineValue) return to = value, true;
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        std::string ignored;
        if (a == "--extcap-interfaces") {
            r.interfaces = true;
        } else if (a == "--extcap-dlts") {
            r.dlts = true;
        } else if (a == "--extcap-config") {
            r.config = true;
        } else if (a == "--capture") {
            r.capture = true;
        } else if (a == "--help" || a == "-h") {
            r.help = true;
        } else if (a == "--version") {
            r.version = true;
        } else if (a == "--extcap-version" || a == "--extcap-capture-filter") {
            // What Wireshark is, and a capture filter this link has no use for.
            if (!inlineValue && a == "--extcap-capture-filter" && !take(ignored))
                return a + " needs a value";
        } else if (a == "--extcap-interface" || a == "--fifo" || a == "--address" ||
                   a == "--transmit" || a == "--receive") {
            std::string& to = a == "--extcap-interface" ? r.interface
                              : a == "--fifo"           ? r.fifo
                              : a == "--address"        ? r.address
                              : a == "--transmit"       ? r.transmit
                                                        : r.receive;
            if (!take(to) || to.empty()) return a + " needs a value";
        } else {
            return "unknown option " + a;
        }
    }
    return {};
}

// Runs kt1dump's live decoding of the interface into the FIFO. Wireshark ends it by closing
// the FIFO or with a signal.
int capture(const Request& r) {
    std::vector<std::string> args = {"kt1dump"};
    if (r.interface == "kt1-tcp") {
        args.insert(args.end(), {"--tcp", r.address});
    } else if (r.interface == "kt1-tap") {
        if (r.transmit.empty() || r.receive.empty())
            return fail("kt1-tap needs --transmit and --receive");
        args.insert(args.end(), {"--tap", r.transmit + "," + r.receive});
    } else if (const std::string device = serialDevice(r.interface); !device.empty()) {
        args.insert(args.end(), {"--serial", device});
    } else {
        return fail("no interface " + r.interface);
    }
    // Wireshark opens its end of the FIFO after starting us: wait for it here, so the
    // recorder's own open finds a reader.
    const int fifo = ::open(r.fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fifo < 0) return fail("cannot write " + r.fifo + ": " + std::strerror(errno));
    args.insert(args.end(), {"--pcapng-frames", "/dev/fd/" + std::to_string(fifo)});
    // The decoded lines are kt1dump's; Wireshark reads only the FIFO.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    kt1::DumpOptions options;
    if (const int status =
            kt1::parseDumpOptions(static_cast<int>(args.size()), argv.data(), options);
        status >= 0) {
        return status;
    }
    return kt1::runDump(options);
}

}  // namespace

int main(int argc, char** argv) {
    Request r;
    if (const std::string error = parse(argc, argv, r); !error.empty()) return fail(error);
    if (r.help) return std::fputs(kUsage, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    if (r.version) return std::printf("kt1-extcap %s\n", KT1_VERSION) > 0 ? 0 : 1;
    if (r.interfaces) {
        listInterfaces();
        return 0;
    }
    const bool known =
        r.interface == "kt1-tcp" || r.interface == "kt1-tap" || !serialDevice(r.interface).empty();
    if (!known)
        return fail(r.interface.empty() ? "--extcap-interface needed"
                                        : "no interface " + r.interface);
    if (r.dlts) {
        std::printf("dlt {number=147}{name=USER0}{display=9-pin frames}\n");
        return 0;
    }
    if (r.config) {
        listConfig(r.interface);
        return 0;
    }
    if (r.capture) {
        if (r.fifo.empty()) return fail("--capture needs --fifo");
        return capture(r);
    }
    return fail("nothing asked: --extcap-dlts, --extcap-config or --capture");
}
