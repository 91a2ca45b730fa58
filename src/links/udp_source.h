#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "links/link_source.h"

namespace kt1 {

// A UDP socket bound to a local address, taking datagrams from one sender only: its address,
// and its port when one is given (0 takes any port of that address). A datagram from anyone
// else is dropped whole and counted. Addresses are numeric: nothing is looked up.
class UdpSource : public LinkSource {
  public:
    UdpSource(std::string bind, int port, std::string from, int fromPort)
        : bind_(std::move(bind)), port_(port), from_(std::move(from)), fromPort_(fromPort) {}
    LinkType type() const override { return LinkType::Udp; }
    std::string open(const OpenWait& wait) override;
    // A datagram is read whole; an empty one is Nothing.
    LinkRead read(uint8_t* buffer, size_t size) override;
    // One datagram to a numeric address; -1 when the address is none or the send failed.
    long sendTo(const std::string& host, int port, const uint8_t* bytes, size_t n);

    // The local port bound (the one asked for, or the system's choice for 0).
    int boundPort() const { return boundPort_; }
    // Datagrams dropped as not from the accepted sender, and ADDRESS:PORT of the last of them.
    uint64_t strangers() const { return strangers_; }
    const std::string& lastStranger() const { return lastStranger_; }
    // The last stranger's address (without brackets) and port.
    const std::string& lastStrangerHost() const { return lastStrangerHost_; }
    int lastStrangerPort() const { return lastStrangerPort_; }

  private:
    std::string bind_;
    int port_;
    std::string from_;
    int fromPort_;
    sockaddr_storage fromAddress_{};
    int boundPort_ = 0;
    uint64_t strangers_ = 0;
    std::string lastStranger_;
    std::string lastStrangerHost_;
    int lastStrangerPort_ = 0;
};

// The port of a socket address, its address as text, and ADDRESS:PORT ([IPv6]:PORT).
int portOf(const sockaddr_storage& a);
std::string hostText(const sockaddr_storage& a);
std::string addressText(const sockaddr_storage& a);

}  // namespace kt1
