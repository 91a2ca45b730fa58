#include "metrics/scrape_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <vector>

#include "links/host_port.h"

namespace kt1 {
namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string response(int code, const char* reason, const std::string& type, const std::string& body,
                     bool head) {
    std::string r = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n";
    r += "Content-Type: " + type + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "Connection: close\r\n\r\n";
    if (!head) r += body;
    return r;
}

}  // namespace

struct ScrapeServer::State {
    struct Connection {
        int fd = -1;
        int64_t deadlineMs = 0;
        bool writing = false;
        std::string in;
        std::string out;
        size_t sent = 0;
    };

    Page page;
    Limits limits;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::list<Connection> connections;  // oldest first
    std::atomic<uint64_t> answered{0};
    std::atomic<uint64_t> refused{0};

    void close(std::list<Connection>::iterator c, bool fault) {
        ::close(c->fd);
        connections.erase(c);
        if (fault) ++refused;
    }

    void accept() {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;  // EAGAIN, or a connection that went away before it was taken
            if (connections.size() >= limits.connections) {
                // The oldest connection that has not asked for anything makes room; when every
                // one is being answered, the newcomer waits for none of them.
                auto idle = std::find_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return !c.writing; });
                if (idle == connections.end()) {
                    ::close(fd);
                    ++refused;
                    continue;
                }
                close(idle, true);
            }
            connections.push_back({fd, nowMs() + limits.requestMs, false, {}, {}, 0});
        }
    }

    // The answer to a whole request head.
    std::string answer(const std::string& head) {
        const size_t lineEnd = head.find_first_of("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const size_t sp1 = line.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        const std::string text = "text/plain; charset=utf-8";
        if (sp2 == std::string::npos || line.compare(sp2 + 1, 5, "HTTP/") != 0)
            return response(400, "Bad Request", text, "bad request\n", false);
        const std::string method = line.substr(0, sp1);
        std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
        path = path.substr(0, path.find('?'));
        const bool head_ = method == "HEAD";
        if (method != "GET" && !head_)
            return response(405, "Method Not Allowed", text, "GET /metrics only\n", false);
        if (path != "/metrics") return response(404, "Not Found", text, "see /metrics\n", head_);
        ++answered;
        return response(200, "OK", "text/plain; version=0.0.4; charset=utf-8", page(), head_);
    }

    void read(std::list<Connection>::iterator c) {
        char buffer[2048];
        const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return close(c, false);
        if (n < 0) return;
        c->in.append(buffer, static_cast<size_t>(n));
        size_t end = c->in.find("\r\n\r\n");
        if (end == std::string::npos) end = c->in.find("\n\n");
        if (end == std::string::npos) {
            if (c->in.size() > limits.requestBytes) {
                c->out = response(431, "Request Header Fields Too Large", "text/plain",
                                  "request too large\n", false);
                c->writing = true;
                c->deadlineMs = nowMs() + limits.responseMs;
                ++refused;
            }
            return;
        }
        c->out = answer(c->in.substr(0, end));
        c->in.clear();
        c->writing = true;
        c->deadlineMs = nowMs() + limits.responseMs;
        write(c);
    }

    void write(std::list<Connection>::iterator c) {
        while (c->sent < c->out.size()) {
            const ssize_t n =
                ::send(c->fd, c->out.data() + c->sent, c->out.size() - c->sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) return;
                return close(c, false);
            }
            c->sent += static_cast<size_t>(n);
        }
        ::shutdown(c->fd, SHUT_WR);
        close(c, false);
    }
};

std::unique_ptr<ScrapeServer> ScrapeServer::listen(const std::string& address, Page page,
                                                   std::string& error, Limits limits) {
    const std::optional<HostPort> given = parseHostPort(address, BareText::Host, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    if (!given || !given->hasPort() || inet_pton(AF_INET, given->host.c_str(), &at.sin_addr) != 1) {
        error = "not a numeric IPv4 ADDRESS:PORT";
        return nullptr;
    }
    at.sin_port = htons(static_cast<uint16_t>(given->port));

    std::unique_ptr<ScrapeServer> server(new ScrapeServer());
    auto state = std::make_unique<State>();
    state->page = std::move(page);
    state->limits = limits;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(fd, 128) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    if (::pipe2(state->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    state->listener = fd;
    server->port_ = ntohs(at.sin_port);
    server->state_ = std::move(state);
    server->thread_ = std::thread([s = server.get()] { s->run(); });
    return server;
}

ScrapeServer::~ScrapeServer() {
    if (!state_) return;
    const char stop = 0;
    [[maybe_unused]] const ssize_t n = ::write(state_->wake[1], &stop, 1);
    if (thread_.joinable()) thread_.join();
    for (const State::Connection& c : state_->connections) ::close(c.fd);
    ::close(state_->listener);
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
}

uint64_t ScrapeServer::answered() const {
    return state_->answered.load();
}

uint64_t ScrapeServer::refused() const {
    return state_->refused.load();
}

void ScrapeServer::run() {
    State& s = *state_;
    std::vector<pollfd> fds;
    std::vector<std::list<State::Connection>::iterator> of;
    for (;;) {
        fds.assign({{s.wake[0], POLLIN, 0}, {s.listener, POLLIN, 0}});
        of.clear();
        int64_t next = INT64_MAX;
        for (auto c = s.connections.begin(); c != s.connections.end(); ++c) {
            fds.push_back({c->fd, static_cast<short>(c->writing ? POLLOUT : POLLIN), 0});
            of.push_back(c);
            next = std::min(next, c->deadlineMs);
        }
        const int64_t now = nowMs();
        const int waitMs =
            next == INT64_MAX ? -1 : static_cast<int>(std::clamp<int64_t>(next - now, 0, 60000));
        if (::poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        for (size_t i = 2; i < fds.size(); ++i) {
            const auto c = of[i - 2];
            if (fds[i].revents & (POLLERR | POLLNVAL)) {
                s.close(c, false);
            } else if (fds[i].revents & (POLLIN | POLLHUP)) {
                c->writing ? s.close(c, false) : s.read(c);
            } else if (fds[i].revents & POLLOUT) {
                s.write(c);
            }
        }
        // Connections that overran their time; the newly accepted come after these.
        const int64_t after = nowMs();
        for (auto c = s.connections.begin(); c != s.connections.end();) {
            const auto here = c++;
            if (here->deadlineMs <= after) s.close(here, true);
        }
        if (fds[1].revents & POLLIN) s.accept();
    }
}

}  // namespace kt1
