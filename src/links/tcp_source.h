#pragma once

#include <sys/socket.h>

#include <string>

#include "links/link_source.h"

namespace kt1 {

// A TCP connection to an interface. Its reads are the interface's batches: their stamps have
// no bound. A tool opens it at once (the name looked up, each address tried in turn, the
// connect waited for within the open's deadline); an event loop looks the name up itself and
// drives the connect with beginConnect and connectResult, waiting for nothing.
class TcpSource : public LinkSource {
  public:
    TcpSource(std::string host, int port) : host_(std::move(host)), port_(port) {}
    LinkType type() const override { return LinkType::Tcp; }
    std::string open(const OpenWait& wait) override;
    // Never raises SIGPIPE: a peer that went away is an error of the send.
    long send(const uint8_t* bytes, size_t n) override;
    // HOST:PORT as given.
    std::string where() const { return host_ + ":" + std::to_string(port_); }

    // Starts connecting to one address without waiting: 0, or the errno of a connect that
    // could not even start (the link is then closed). The descriptor turns writable once the
    // connect has come up or failed.
    int beginConnect(const sockaddr* to, socklen_t length);
    // A numeric address (an IPv6 one may carry its scope: fe80::1%eth0), at the port given.
    int beginConnect(const std::string& numericHost);
    // Once writable: 0 when connected, else the connect's errno.
    int connectResult() const;

  private:
    std::string waitForConnect(const OpenWait& wait) const;

    std::string host_;
    int port_;
};

}  // namespace kt1
