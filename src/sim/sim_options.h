#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/capture/capture_ring.h"
#include "sim/machine.h"
#include "sim/sim_link.h"

namespace kt1::sim {

struct Endpoint {
    std::string host;
    int port = 0;
};

// Everything the command line of kt1sim sets.
struct SimOptions {
    std::optional<Endpoint> tcp;
    std::optional<Endpoint> udp;        // where datagrams go
    std::optional<Endpoint> udpListen;  // where they come from and host frames arrive
    bool pty = false;
    // The two directions of the line on two pseudo-terminals, as two receivers on the wire
    // pairs see them.
    bool tapPtys = false;
    // The outside controller's port: a pseudo-terminal, or this serial device.
    bool machinePty = false;
    std::string machineSerial;
    // Simulated time as fast as it can be computed, rather than kept level with the clock.
    bool fast = false;
    double seconds = 0;
    bool waitClient = false;
    std::string record;
    RingPolicy ring;  // --ring: the recording in numbered files
    std::string xmegaMap;
    MachineConfig machine;
    LinkConfig link;
    bool help = false;
    bool version = false;
    bool listMachines = false;
    // Where the cassette starts, cued, as the --cue text (checked against the frame rate).
    std::string cue;
};

inline constexpr int kDefaultPort = 4000;

// Parses the arguments after the program name. Returns an empty text, or the one-line
// message that explains what is wrong.
std::string parseSimOptions(const std::vector<std::string>& args, SimOptions& options);

// Parses "[HOST:]PORT" ("[::1]:4000" for IPv6). A missing host is 127.0.0.1. Only numeric
// addresses and "localhost" are taken, so nothing is looked up on a network.
bool parseEndpoint(const std::string& text, bool hostRequired, Endpoint& endpoint);

std::string simUsage();

}  // namespace kt1::sim
