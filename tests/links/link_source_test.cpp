#include "links/link_source.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "links/pty_source.h"
#include "links/tcp_source.h"
#include "links/udp_source.h"

namespace kt1 {
namespace {

const Deadline kFiveSeconds(5);

// Polls the source for up to 5 s and reads once.
LinkRead readWithin(LinkSource& source, uint8_t* buffer, size_t size) {
    pollfd p{source.descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return {};
    return source.read(buffer, size);
}

// A loopback UDP socket bound to `address`; its port in `port`.
int udpSocket(const char* address, int& port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

void sendTo(int s, int port, const char* text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(s, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

TEST(UdpSource, takesTheSendersAddressAndPortOnlyAndCountsTheRest) {
    int serverPort = 0;
    int otherPort = 0;
    const int server = udpSocket("127.0.0.2", serverPort);
    const int samePortElsewhere = udpSocket("127.0.0.3", otherPort);
    int anyPort = 0;
    const int sameHostOtherPort = udpSocket("127.0.0.2", anyPort);
    UdpSource link("127.0.0.1", 0, "127.0.0.2", serverPort);
    ASSERT_EQ(link.open(OpenWait{kFiveSeconds}), "");
    ASSERT_GT(link.boundPort(), 0);

    uint8_t buffer[64];
    sendTo(sameHostOtherPort, link.boundPort(), "x");
    sendTo(samePortElsewhere, link.boundPort(), "yy");
    EXPECT_EQ(readWithin(link, buffer, sizeof buffer).kind, LinkRead::Kind::Dropped);
    const LinkRead second = readWithin(link, buffer, sizeof buffer);
    EXPECT_EQ(second.kind, LinkRead::Kind::Dropped);
    EXPECT_EQ(second.n, 2u);
    EXPECT_EQ(link.strangers(), 2u);
    EXPECT_EQ(link.lastStranger(), "127.0.0.3:" + std::to_string(otherPort));

    sendTo(server, link.boundPort(), "abc");
    const LinkRead r = readWithin(link, buffer, sizeof buffer);
    ASSERT_EQ(r.kind, LinkRead::Kind::Bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), r.n), "abc");
    EXPECT_NE(r.stamp.steadyMicros, kNoStamp);
    EXPECT_FALSE(r.stamp.precision.known());
    for (int s : {server, samePortElsewhere, sameHostOtherPort}) ::close(s);
}

TEST(TcpSource, saysWhyItCannotConnectAndTellsThePeersClose) {
    // A port held bound and not listening: nobody can listen there.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t atLen = sizeof at;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&at), &atLen);
    const int port = ntohs(at.sin_port);
    TcpSource refused("127.0.0.1", port);
    EXPECT_EQ(refused.open(OpenWait{kFiveSeconds}),
              "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    EXPECT_FALSE(refused.isOpen());
    ::close(held);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    TcpSource link("127.0.0.1", ntohs(a.sin_port));
    ASSERT_EQ(link.open(OpenWait{kFiveSeconds}), "");
    const int peer = ::accept(listener, nullptr, nullptr);
    const uint8_t frame[] = {0x20, 0x01, 0x21};
    EXPECT_EQ(link.send(frame, sizeof frame), 3);
    uint8_t buffer[8];
    ASSERT_EQ(::read(peer, buffer, sizeof buffer), 3);
    ::close(peer);
    EXPECT_EQ(readWithin(link, buffer, sizeof buffer).kind, LinkRead::Kind::HungUp);
    ::close(listener);
}

TEST(PtySource, knowsWhenAProgramHoldsTheOtherSide) {
    PtySource pty;
    ASSERT_EQ(pty.open(OpenWait{kFiveSeconds}), "");
    const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(pty.peerOpen());
    // Raw: a byte written by the other side arrives as it was, 0xFF and a newline included.
    const uint8_t bytes[] = {0xFF, '\n', 0x00};
    ASSERT_EQ(::write(other, bytes, sizeof bytes), 3);
    uint8_t buffer[8];
    const LinkRead r = readWithin(pty, buffer, sizeof buffer);
    ASSERT_EQ(r.kind, LinkRead::Kind::Bytes);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + r.n), std::vector<uint8_t>(bytes, bytes + 3));
    ::close(other);
    // The terminal layer tells the hang-up a moment after the close.
    const Deadline bound(5);
    while (pty.peerOpen() && bound.waitMs(10) > 0) ::poll(nullptr, 0, 10);
    EXPECT_FALSE(pty.peerOpen());
}

}  // namespace
}  // namespace kt1
