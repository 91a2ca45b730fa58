// The line set-up on real pseudo-terminals: the ports a simulator or a network serial bridge
// gives, which hold no parity.
#include "serial/serial_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace kt1 {
namespace {

TEST(SerialSetup, APseudoTerminalIsSetUpAtEveryOpenWithoutParity) {
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    // Each open is a new program run on the same terminal: the second used to be refused.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        SerialSetup setup;
        std::string error;
        EXPECT_TRUE(setUpSerialLine(fd, setup, error)) << error;
        EXPECT_TRUE(setup.parityMarked);
        EXPECT_FALSE(setup.parityKept);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        EXPECT_EQ(::cfgetispeed(&t), B38400);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cc[VMIN], 0);
        ::close(fd);
    }
    EXPECT_TRUE(isPseudoTerminalPath(name));
    EXPECT_NE(parityNotKeptNotice(name).find(name), std::string::npos);
    ::close(master);
}

TEST(SerialSetup, WhatIsNoTerminalIsRefusedByName) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    SerialSetup setup;
    std::string error;
    EXPECT_FALSE(setUpSerialLine(pipeFds[0], setup, error));
    EXPECT_EQ(error, "is not a serial port");
    EXPECT_FALSE(isPseudoTerminalPath("/dev/null"));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
}  // namespace kt1
