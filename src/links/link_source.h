#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/link_type.h"
#include "engine/base/read_stamp.h"
#include "links/deadline.h"

namespace kt1 {

// What one read of a link brought.
struct LinkRead {
    enum class Kind {
        Bytes,    // n bytes, stamped when the read returned
        Nothing,  // nothing was waiting
        Dropped,  // a datagram of n bytes from a sender the link does not take, dropped whole
        HungUp,   // the peer closed the connection, or the device went away
        Failed,   // the read failed: error is its errno
    };
    Kind kind = Kind::Nothing;
    size_t n = 0;
    ReadStamp stamp;
    int error = 0;
};

// How long an open may wait (a TCP connect) and what ends the wait early.
struct OpenWait {
    const Deadline& deadline;
    const volatile std::sig_atomic_t* interrupted = nullptr;
    bool stop() const { return interrupted && *interrupted; }
};

// One link to the analyser interface: opened on a non-blocking descriptor that the program
// polls (the tools) or watches from its event loop (kt1), read with a stamp taken as each
// read returns, written without waiting. Nothing is opened until open() is called.
class LinkSource {
  public:
    LinkSource() = default;
    LinkSource(const LinkSource&) = delete;
    LinkSource& operator=(const LinkSource&) = delete;
    virtual ~LinkSource();

    virtual LinkType type() const = 0;
    // Empty once open, else one line saying why not. A second open closes the first.
    virtual std::string open(const OpenWait& wait) = 0;
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The descriptor to poll for reads; -1 while closed.
    int descriptor() const { return fd_; }
    // Whether anyone holds the other end: a pseudo-terminal's may be closed and opened again.
    virtual bool peerOpen() const { return isOpen(); }

    // One read of what is waiting, without blocking.
    virtual LinkRead read(uint8_t* buffer, size_t size);
    // What the link takes now, without blocking: the count written, or -1 on an error.
    virtual long send(const uint8_t* bytes, size_t n);
    // Waits up to this long until the link takes more.
    void waitWritable(int timeoutMs) const;

    // How late after its bytes a read's stamp can be on this link's path.
    StampPrecision precision() const { return precision_; }
    // Bytes with parity or framing errors arrive marked (FF 00 X, a real FF as FF FF).
    bool parityMarked() const { return parityMarked_; }

  protected:
    // Takes fd as the link's descriptor (closing one held before).
    void adopt(int fd);
    ReadStamp stampNow() const;

    StampPrecision precision_ = StampPrecision::network();
    bool parityMarked_ = false;

  private:
    int fd_ = -1;
};

// errno's text after what failed: "cannot open /dev/ttyS0: No such file or directory".
std::string systemError(const std::string& what);

}  // namespace kt1
