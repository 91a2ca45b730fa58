#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/capture/capture_ring.h"
#include "tools/dump_live.h"

namespace kt1 {

// What kt1dump was asked to do.
struct DumpOptions {
    bool json = false;
    bool state = false;
    std::optional<int64_t> fixedMs;  // --time: the wall clock of every stamp
    size_t chunk = 0;                // bytes per batch; 0: as read
    std::string file;                // empty: standard input
    LiveInput live;
    std::string traceAll, traceCmd, framesPath;
    std::optional<std::array<std::string, 3>> trigger;  // CMD-1, CMD-2, length
    std::optional<int64_t> deadlineMicros;  // --deadline: replies judged against it on any link
    std::string metrics, linkName;          // --metrics: where to serve (empty: no server); --name
    std::string dialect;                    // --dialect: sony, odetics, amp or auto; empty: sony
    std::string envelope;                   // --envelope: none, ip or auto; empty: none
    std::string record;                     // --record: the live reads as a capture
    RingPolicy ring;                        // --ring: ... in numbered files
    std::string incidents;                  // --incidents: the folder of incident captures
    int64_t aroundUs = 10'000'000;          // --around
    unsigned incidentReasons = 0x3F;        // --on: every reason unless given
    bool changes = false;                   // --changes: the change log instead of the frames
};

// Parses kt1dump's command line into `options`. Returns -1 to go on and decode; otherwise
// the exit status, after --help, --version or --vocabulary has been printed or a bad option
// reported on standard error.
int parseDumpOptions(int argc, char** argv, DumpOptions& options);

// Decodes the input the options name and prints what they ask for. The exit status.
int runDump(const DumpOptions& options);

}  // namespace kt1
