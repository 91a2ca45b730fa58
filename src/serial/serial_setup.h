#pragma once

#include <string>

namespace kt1 {

// What setting up a serial line achieved.
struct SerialSetup {
    // Bytes with parity or framing errors arrive marked (FF 00 X, a break FF 00 00, a real FF
    // as FF FF) instead of disappearing.
    bool parityMarked = false;
    // The driver was asked to hand on received bytes at once (USB adapters otherwise hold
    // them back for their latency timer).
    bool lowLatency = false;
    // The line checks odd parity. A pseudo-terminal holds no parity: it is set up without.
    bool parityKept = false;
};

// Sets an open terminal to the link's line: 38400 baud, 8 data bits, odd parity, one stop
// bit, raw, no flow control, reads that never wait; parity errors marked (unless markParity is
// false: a reader that does not decode the marks), low latency asked.
// False with what went wrong, to follow the device's name ("is not a serial port", "cannot be
// set up: REASON"); what could not be had of the marking and the latency is told in `result`.
bool setUpSerialLine(int fd, SerialSetup& result, std::string& error, bool markParity = true);

// The device is a pseudo-terminal, which holds no parity and paces no byte.
bool isPseudoTerminalPath(const std::string& device);
bool isPseudoTerminal(int fd);

// What a program says, once, when a line holds no parity (parityKept false).
std::string parityNotKeptNotice(const std::string& device);

}  // namespace kt1
