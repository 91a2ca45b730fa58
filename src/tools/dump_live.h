#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/base/link_type.h"
#include "engine/base/read_stamp.h"
#include "links/host_port.h"
#include "links/link_source.h"
#include "tools/option_parser.h"

namespace kt1 {

// A live source for kt1dump: an analyser interface reached over TCP, UDP or a serial port,
// or two plain serial receivers tapping the link.
struct LiveInput {
    LinkType kind = LinkType::None;  // Tcp, Udp, Serial or Tap
    std::string host;                // TCP: the interface to connect to
    int port = 0;                    // TCP: its port; UDP: the local port
    std::string from = "127.0.0.1";  // UDP: the only sender accepted
    int fromPort = 0;                // UDP: the sender's port; 0 takes any port of `from`
    std::string bind = "127.0.0.1";  // UDP: the local address
    bool addressGiven = false;       // --from or --bind was given
    // The accepted sender as given: HOST, HOST:PORT or [IPv6]:PORT.
    std::string fromText() const {
        if (fromPort == 0) return from;
        return hostForPort(from) + ":" + std::to_string(fromPort);
    }
    std::string device;   // serial: the device path; tap: the controller's side
    std::string device2;  // tap: the machine's side
    double seconds = 0;   // end after this long; 0 runs until the source ends
};

// The live-input options (--tcp HOST:PORT, --udp PORT, --from HOST[:PORT], --bind HOST,
// --serial DEVICE, --tap DEV1,DEV2, --seconds N), filling `input`. `driven`: only those of a
// link that drives a machine (--tcp, --serial, --seconds).
void addLiveOptions(OptionParser& parser, LiveInput& input, bool driven = false);

// How a live run ended. Both texts empty: --seconds passed, the source ended without a time
// limit, an interrupt came, or feed asked to stop.
struct LiveEnd {
    std::string error;  // the source could not be opened or connected to: one line
    // The source ended before --seconds, or failed (a reset connection) without a limit: what
    // ended and after how long.
    std::string early;
    // UDP: datagrams dropped whole because another sender than --from sent them.
    uint64_t strangers = 0;
    std::string lastStranger;  // ADDRESS:PORT of the last of them
};

// One read of a live source. Serial ports read with parity marking (FF 00 X for a byte with
// a parity or framing error, FF FF for a real FF); source tells a tap's two receivers apart.
struct LiveRead {
    const uint8_t* bytes = nullptr;
    size_t n = 0;
    ReadStamp stamp;  // when the read returned (its time of day is taken when it is handled)
    int source = 0;   // tap: 0 the controller's side, 1 the machine's
    bool parityMarked = false;
    bool moreInRound = false;  // tap: the other receiver was ready too; its read follows
};

// While one lives, SIGINT, SIGTERM and SIGHUP end the run as the end of its input does: they set a
// flag the run looks at, and turn the input descriptor it was given (if any) into an empty one, so
// a read waiting on a pipe or a FIFO returns at once with the end of input. Guards nest; the
// previous handlers come back with the outermost's end.
class InterruptGuard {
  public:
    explicit InterruptGuard(int inputFd = -1);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    static bool interrupted();

  private:
    int previousFd_;
    bool outermost_;
};

// Connects (within --seconds) and reads the source until --seconds pass, the source ends or
// an interrupt, handing every read to feed as it arrives; feed returns false to stop. `quiet`,
// when given, runs whenever no read came for 100 ms; `opened` once the source is open.
LiveEnd runLive(const LiveInput& input, const std::function<bool(const LiveRead&)>& feed,
                const std::function<void()>& quiet = {}, const std::function<void()>& opened = {});

// Opens a link to drive a machine: TCP (connecting within --seconds, else 5 s) or a serial
// port (parity marked as runLive reads it). Null with the reason in `error`.
std::unique_ptr<LinkSource> openLiveLink(const LiveInput& input, std::string& error);

}  // namespace kt1
