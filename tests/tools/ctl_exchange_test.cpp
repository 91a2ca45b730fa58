// kt1ctl's answer through an analyser interface: the interface copies the whole link back, so
// the answer is the first reply after kt1ctl's own command in that stream. A peer on a socket
// pair plays the interface, writing what the link carried once the command has come.
#include "tools/ctl_exchange.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/hex.h"

namespace kt1 {
namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// One end of a socket pair as the link the Exchanger drives.
class PairEnd : public LinkSource {
  public:
    explicit PairEnd(int fd) { adopt(fd); }
    LinkType type() const override { return LinkType::Tcp; }
    std::string open(const OpenWait&) override { return {}; }
};

// Sends `command` through an Exchanger on one end; the other end waits for it and answers
// with `stream`, the link's bytes as the interface copies them.
Answer throughInterface(const std::vector<uint8_t>& command, const std::vector<uint8_t>& stream) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread peer([&] {
        std::vector<uint8_t> got(command.size());
        size_t have = 0;
        while (have < got.size()) {
            const ssize_t n = ::read(fds[1], got.data() + have, got.size() - have);
            if (n <= 0) return;
            have += static_cast<size_t>(n);
        }
        (void)!::write(fds[1], stream.data(), stream.size());
    });
    LinkPath path;
    path.direct = false;
    path.precision = StampPrecision::network();
    Answer a;
    {
        PairEnd end(fds[0]);
        Exchanger link(end, path, 300);
        a = link.exchangeBytes(command);
    }
    peer.join();
    ::close(fds[1]);
    return a;
}

TEST(CtlExchange, TheAnswerIsTheReplyAfterItsOwnCommandInTheCopiedStream) {
    const auto type = bytes({0x00, 0x11, 0x11});
    const auto typeReply = bytes({0x12, 0x11, 0x21, 0x25, 0x69});
    const auto ltc = bytes({0x74, 0x04, 0x00, 0x00, 0x00, 0x01, 0x79});
    const auto poll = bytes({0x61, 0x0C, 0x01, 0x6E});
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> command;
        std::vector<uint8_t> stream;
        Answer::Kind kind;
        std::string reply;
    } cases[] = {
        {"another controller's exchange first", type, join({poll, ltc, type, typeReply}),
         Answer::Kind::Reply, "12 11"},
        {"stale replies of a stall first", type, join({ltc, ltc, ltc, type, typeReply}),
         Answer::Kind::Reply, "12 11"},
        {"noise and a cut frame first", type, join({bytes({0x7F, 0x20, 0x33}), type, typeReply}),
         Answer::Kind::Reply, "12 11"},
        {"a reply but no copy of the command", type, join({poll, ltc}), Answer::Kind::None, ""},
        // A command sent broken on purpose makes no frame; its copy is found all the same.
        {"a command with a bad checksum", bytes({0x00, 0x11, 0x12}),
         join({ltc, bytes({0x00, 0x11, 0x12}), bytes({0x11, 0x12, 0x04, 0x27})}), Answer::Kind::Nak,
         "11 12"},
    };
    for (const auto& c : cases) {
        const Answer a = throughInterface(c.command, c.stream);
        EXPECT_EQ(a.kind, c.kind) << c.name;
        std::string reply;
        if (a.frame.length >= 2) {
            appendHex2(reply, a.frame.cmd1());
            reply += ' ';
            appendHex2(reply, a.frame.cmd2());
        }
        EXPECT_EQ(reply, c.reply) << c.name;
        // No bound over this path: the time is given, but never as a precise one.
        if (a.kind != Answer::Kind::None) {
            EXPECT_LT(a.uncertaintyMs, 0) << c.name;
        }
    }
}

}  // namespace
}  // namespace kt1
