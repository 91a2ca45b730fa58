#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kt1::sim {

// The master side of a pseudo-terminal whose other side a program opens as its serial port.
// Raw from the start, so nothing written is echoed back or cooked.
class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    // Returns an empty text, or what went wrong.
    std::string open();
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Whether a program holds the other side open.
    bool peerOpen() const;
    // What the terminal takes now, without blocking; -1 on an error.
    long write(const uint8_t* bytes, size_t n);
    // Waits up to this long until the terminal takes more.
    void waitWritable(int timeoutMs) const;
    // Reads what is waiting; 0 when nothing is, -1 when the other side is closed.
    long read(uint8_t* bytes, size_t n);

  private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace kt1::sim
