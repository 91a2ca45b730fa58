#pragma once

#include <string>

#include "links/link_source.h"

namespace kt1 {

// A TCP connection to an interface: the name looked up, each of its addresses tried in turn,
// the connect waited for within the open's deadline. Its reads are the interface's batches:
// their stamps have no bound.
class TcpSource : public LinkSource {
  public:
    TcpSource(std::string host, int port) : host_(std::move(host)), port_(port) {}
    LinkType type() const override { return LinkType::Tcp; }
    std::string open(const OpenWait& wait) override;
    // HOST:PORT as given.
    std::string where() const { return host_ + ":" + std::to_string(port_); }

  private:
    std::string finishConnect(int s, const OpenWait& wait) const;

    std::string host_;
    int port_;
};

}  // namespace kt1
