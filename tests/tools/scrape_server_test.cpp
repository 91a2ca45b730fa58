// The metrics' HTTP server: scrapes are answered whatever other clients do (idle crowds, a
// client that trickles its request), and requests it does not serve get a plain answer.
#include "metrics/scrape_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kt1 {
namespace {

using Clock = std::chrono::steady_clock;

int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Sends `request` and reads the answer until the server closes; "" on a time-out of `ms`.
std::string ask(int port, const std::string& request, int ms = 5000) {
    const int s = connectTo(port);
    if (s < 0) return "";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{s, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            answer.clear();
            break;
        }
        char buffer[4096];
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(s);
    return answer;
}

std::unique_ptr<ScrapeServer> serve(ScrapeServer::Limits limits = {}) {
    std::string error;
    auto server = ScrapeServer::listen(
        "127.0.0.1:0", [] { return std::string("kt1_up 1\n"); }, error, limits);
    EXPECT_TRUE(server) << error;
    return server;
}

TEST(ScrapeServer, answersEachKindOfRequestPlainly) {
    const auto server = serve();
    const struct {
        const char* request;
        const char* status;
        bool body;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", true},
        {"GET /metrics?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", true},
        {"GET /metrics HTTP/1.1\n\n", "HTTP/1.1 200 OK", true},  // bare line ends
        {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", false},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404", false},
        {"POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405", false},
        {"nonsense\r\n\r\n", "HTTP/1.1 400", false},
        {"GET /metrics\r\n\r\n", "HTTP/1.1 400", false},
    };
    for (const auto& c : cases) {
        const std::string answer = ask(server->port(), c.request);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.request << " -> " << answer;
        EXPECT_EQ(answer.find("kt1_up 1\n") != std::string::npos, c.body) << c.request;
    }
    EXPECT_EQ(ask(server->port(), "GET /metrics HTTP/1.1\r\n" + std::string(9000, 'x'))
                  .rfind("HTTP/1.1 431", 0),
              0u)
        << "a request head without end is refused, not read for ever";
}

TEST(ScrapeServer, scrapesAreAnsweredWithinASecondBesideIdleCrowdsAndASlowClient) {
    const auto server = serve();
    // 200 connections that never ask, and one that sends a byte every 200 ms.
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(connectTo(server->port()));
    std::atomic<bool> stop{false};
    std::thread slow([&] {
        const int s = connectTo(server->port());
        const std::string request = "GET /metrics HTTP/1.1\r\n\r\n";
        for (size_t i = 0; i < request.size() && !stop; ++i) {
            ::send(s, &request[i], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ::close(s);
    });
    for (int scrape = 0; scrape < 10; ++scrape) {
        const auto start = Clock::now();
        const std::string answer = ask(server->port(), "GET /metrics HTTP/1.1\r\n\r\n", 1000);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << "scrape " << scrape;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "scrape " << scrape;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    stop = true;
    slow.join();
    for (const int s : idle) ::close(s);
    EXPECT_GE(server->refused(), 136u) << "idle connections beyond the bound were let go";
}

TEST(ScrapeServer, aClientThatTricklesItsRequestIsCutOff) {
    ScrapeServer::Limits limits;
    limits.requestMs = 300;
    const auto server = serve(limits);
    const int s = connectTo(server->port());
    const auto start = Clock::now();
    char byte = 'G';
    ssize_t got = 1;
    // One byte every 50 ms keeps no time-out of idleness from running out: only the whole
    // request's bound ends it.
    while (got != 0 && Clock::now() - start < std::chrono::seconds(10)) {
        ::send(s, &byte, 1, MSG_NOSIGNAL);
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) got = ::recv(s, &byte, 1, 0);
    }
    ::close(s);
    EXPECT_EQ(got, 0) << "the server closed it";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(ScrapeServer, aPortInUseSaysSo) {
    const auto first = serve();
    std::string error;
    const auto second = ScrapeServer::listen(
        "127.0.0.1:" + std::to_string(first->port()), [] { return std::string(); }, error);
    EXPECT_FALSE(second);
    EXPECT_EQ(error, "Address already in use");
}

}  // namespace
}  // namespace kt1
