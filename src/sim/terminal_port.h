#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kt1::sim {

// A 9-pin port of the simulator on a terminal: the master side of a pseudo-terminal whose
// other side a program opens as its serial port, or a real serial device. Raw from the start,
// so nothing written is echoed back or cooked.
class TerminalPort {
  public:
    TerminalPort() = default;
    TerminalPort(const TerminalPort&) = delete;
    TerminalPort& operator=(const TerminalPort&) = delete;
    ~TerminalPort();

    // A new pseudo-terminal. Returns an empty text, or what went wrong.
    std::string openPseudo();
    // A serial device at 38400 baud, 8 data bits, odd parity, one stop bit, no flow control.
    std::string openDevice(const std::string& device);

    int fd() const { return fd_; }
    // The path a program opens: the pseudo-terminal's /dev/pts/N, or the device.
    const std::string& path() const { return path_; }
    // Whether a program holds the other side open (a serial device always counts as open).
    bool peerOpen() const;
    // What the terminal takes now, without blocking; -1 on an error.
    long write(const uint8_t* bytes, size_t n);
    // Waits up to this long until the terminal takes more.
    void waitWritable(int timeoutMs) const;
    // Reads what is waiting; 0 when nothing is, -1 when the other side is closed.
    long read(uint8_t* bytes, size_t n);

  private:
    int fd_ = -1;
    bool pseudo_ = false;
    std::string path_;
};

}  // namespace kt1::sim
