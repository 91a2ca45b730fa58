#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "tools/ctl_exchange.h"

namespace kt1 {

struct DiscoverOptions {
    // Every command once too, each followed by a stop; record and edit only with allowRecord.
    bool allowMotion = false;
    bool allowRecord = false;
    bool json = false;
    std::string htmlPath;
    std::string linkName;
};

// What the machine did with one request or command of the sheet.
struct DiscoverRow {
    std::string family;   // "core", "odetics", "amp", "vdcp", "motion"
    std::string request;  // its bytes
    std::string name;     // as the vocabulary names it
    std::string answer;   // "Ack", "Nak 01", "74 04 LTC", "VDCP Ack", "no answer" ...
    bool supported = false;
    double replyMs = -1;
};

struct DiscoverSheet {
    std::string link;
    std::string type;  // the device type as named
    std::string dialect;
    std::string nearest;  // the nearest kt1sim personality
    std::string nearestWhy;
    std::vector<DiscoverRow> rows;
    int supported() const;
};

// Asks the machine every sense request of the vocabulary and the requests that tell its
// dialect (with allowMotion, every command once), and writes the sheet: text or JSON on
// standard output, HTML to the file asked for. 0 when the sheet was made, 1 when the link
// failed or an output could not be written; `error` says why.
int runDiscover(Exchanger& link, const DiscoverOptions& options,
                const volatile std::sig_atomic_t& interrupted, std::string& error);

std::string discoverText(const DiscoverSheet& sheet);
std::string discoverJson(const DiscoverSheet& sheet);
std::string discoverHtml(const DiscoverSheet& sheet);

}  // namespace kt1
