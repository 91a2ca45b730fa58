#pragma once

// The HTTP side of --metrics: one thread polls every connection without blocking, so no client
// can hold up another's scrape. A connection has a short time to send its whole request (a
// client that trickles a byte a second is cut off), a response that is not taken in time is
// dropped, and only so many connections stay open: a new one pushes out the oldest that has
// sent nothing, so a crowd of idle connections never locks Prometheus out.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kt1 {

class ScrapeServer {
  public:
    struct Limits {
        int requestMs = 2000;     // from accepting a connection to its whole request
        int responseMs = 5000;    // from the request to the last byte of the response taken
        size_t connections = 64;  // open at once; the listener's backlog waits beyond it
        size_t requestBytes = 8192;
    };
    // The page of /metrics, made on the server's thread at each scrape.
    using Page = std::function<std::string()>;

    // Listens on a numeric IPv4 ADDRESS:PORT (port 0 takes a free one); nullptr and the
    // system's reason ("Address already in use") when it cannot.
    static std::unique_ptr<ScrapeServer> listen(const std::string& address, Page page,
                                                std::string& error, Limits limits);
    static std::unique_ptr<ScrapeServer> listen(const std::string& address, Page page,
                                                std::string& error) {
        return listen(address, std::move(page), error, Limits{});
    }
    ~ScrapeServer();
    ScrapeServer(const ScrapeServer&) = delete;
    ScrapeServer& operator=(const ScrapeServer&) = delete;

    int port() const { return port_; }
    // Scrapes answered and connections closed for a fault (time-out, too many, bad request):
    // what the server's own figures show.
    uint64_t answered() const;
    uint64_t refused() const;

  private:
    ScrapeServer() = default;
    void run();

    struct State;
    std::unique_ptr<State> state_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace kt1
