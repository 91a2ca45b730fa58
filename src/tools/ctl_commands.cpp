#include "tools/ctl_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/app/json_writer.h"
#include "engine/base/hex.h"
#include "engine/files/own_file.h"

namespace kt1 {

namespace {

std::string hexText(const uint8_t* bytes, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) {
        if (k) out += ' ';
        appendHex2(out, bytes[k]);
    }
    return out;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool expected(const CtlStep& s, const Answer& a) {
    switch (s.expect) {
        case CtlStep::Expect::Ack:
            return a.kind == Answer::Kind::Ack;
        case CtlStep::Expect::Nak:
            return a.kind == Answer::Kind::Nak &&
                   (s.expectReason < 0 || a.nakReason() == s.expectReason);
        case CtlStep::Expect::NotNak:
            return a.kind == Answer::Kind::Ack || a.kind == Answer::Kind::Reply;
        case CtlStep::Expect::Reply:
            if (a.kind != Answer::Kind::Reply || a.frame.cmd1() != s.expectCmd1) return false;
            if (s.expectCmd2 >= 0) return a.frame.cmd2() == s.expectCmd2;
            return a.frame.cmd2() == 0x04 || a.frame.cmd2() == 0x06 || a.frame.cmd2() == 0x14;
    }
    return false;
}

std::string expectText(const CtlStep& s) {
    char text[32];
    switch (s.expect) {
        case CtlStep::Expect::Ack:
            return "Ack";
        case CtlStep::Expect::Nak:
            if (s.expectReason < 0) return "a Nak";
            std::snprintf(text, sizeof text, "Nak %02X", s.expectReason);
            return text;
        case CtlStep::Expect::NotNak:
            return "an Ack or a reply";
        case CtlStep::Expect::Reply:
            if (s.expectCmd2 < 0)
                std::snprintf(text, sizeof text, "%02X 04, 06 or 14", s.expectCmd1);
            else
                std::snprintf(text, sizeof text, "%02X %02X", s.expectCmd1, s.expectCmd2);
            return text;
    }
    return {};
}

// What came, for a failure's line: a missing answer names the time it was waited for.
std::string answerText(const Exchanger& link, const Answer& a) {
    if (a.kind != Answer::Kind::None) return a.kindText();
    return "no answer within " + std::to_string(link.timeoutMs()) + " ms";
}

// One line per answer; false with the system's reason in `error` when it cannot be written.
bool print(const CtlRun& run, const CtlStep& s, const Answer& a, bool ok, std::string& error) {
    const std::string sent = hexText(s.frame.begin(), static_cast<size_t>(s.frame.length));
    const std::string got =
        a.frame.length ? hexText(a.frame.begin(), static_cast<size_t>(a.frame.length)) : "";
    std::string out;
    if (run.json) {
        out = "{\"line\":" + std::to_string(s.line) + ",\"command\":";
        appendJsonString(out, s.text);
        out += ",\"sent\":\"" + sent + "\",\"answer\":";
        appendJsonString(out, a.kindText());
        out += ",\"reply\":\"" + got + "\",\"name\":";
        appendJsonString(out, a.name);
        char ms[96];
        if (a.replyMs >= 0) {
            std::snprintf(ms, sizeof ms, "%.2f,\"paced\":%s,\"uncertainty_ms\":", a.replyMs,
                          a.paced ? "true" : "false");
            out += std::string(",\"ms\":") + ms;
            if (a.uncertaintyMs >= 0)
                std::snprintf(ms, sizeof ms, "%.2f", a.uncertaintyMs);
            else
                std::snprintf(ms, sizeof ms, "null");
            out += ms;
            std::snprintf(ms, sizeof ms, ",\"byte_gap_ms\":%.2f", a.byteGapMs);
            out += ms;
        } else {
            out += ",\"ms\":null";
        }
        out += std::string(",\"ok\":") + (ok ? "true" : "false") + "}\n";
    } else {
        const std::string text = printable(s.text);
        char line[512];
        if (a.kind == Answer::Kind::None || a.kind == Answer::Kind::Garbled) {
            std::snprintf(line, sizeof line, "%-28s %s\n", text.c_str(), a.kindText().c_str());
        } else {
            std::snprintf(line, sizeof line, "%-28s %-22s [%s] %s\n", text.c_str(),
                          a.name.empty() ? a.kindText().c_str() : a.name.c_str(), got.c_str(),
                          a.timeText().c_str());
        }
        out = line;
    }
    errno = 0;
    if (std::fputs(out.c_str(), run.out) < 0 || std::fflush(run.out) != 0) {
        error = std::string("cannot write the output: ") +
                (errno ? std::strerror(errno) : "write error");
        return false;
    }
    return true;
}

std::string where(const CtlRun& run, const CtlStep& s) {
    return (run.script ? "line " : "command ") + std::to_string(s.line) + " (" + s.text + ")";
}

// Asks the machine its frame rate (device type, then the drop-frame flag of LTC for NTSC)
// when its answers have not told it yet. These requests are not printed.
void learnRate(Exchanger& link) {
    if (link.fps() == 0) link.exchange(Frame::make(0x00, 0x11));
    if (link.fps() == 30 && !link.dropFrameKnown() && link.linkError().empty())
        link.exchange(Frame::make(0x61, 0x0C, {0x01}));
}

// Every typed timecode against the machine's rate, before any of the steps is sent.
std::string checkTimecodes(Exchanger& link, const std::vector<CtlStep>& steps, const CtlRun& run) {
    bool any = false;
    for (const CtlStep& s : steps) any = any || s.hasTimecode;
    if (!any) return {};
    learnRate(link);
    if (!link.linkError().empty()) return {};
    for (const CtlStep& s : steps) {
        if (!s.hasTimecode) continue;
        if (const std::string e = timecodeLabelError(s.typed, link.fps(), link.dropFrame());
            !e.empty())
            return where(run, s) + ": the machine has " + e + "; no command was sent";
    }
    return {};
}

int runInOrder(Exchanger& link, const std::vector<CtlStep>& steps, const CtlRun& run,
               const volatile std::sig_atomic_t& interrupted, std::string& failure) {
    uint8_t source = 0x01;
    int sourceCmd2 = 0x04;
    std::string writeError;
    for (const CtlStep& s : steps) {
        if (interrupted) {
            failure = "interrupted before " + where(run, s);
            return 1;
        }
        if (s.kind == CtlStep::Kind::Sleep) {
            for (int left = s.ms; left > 0 && !interrupted; left -= 20) sleepMs(std::min(left, 20));
            continue;
        }
        if (s.kind == CtlStep::Kind::Send) {
            const Answer a = link.exchange(s.frame);
            const bool ok = expected(s, a);
            if (!print(run, s, a, ok, writeError)) {
                failure = writeError;
                return 1;
            }
            if (s.frame.cmd1() == 0x61 && s.frame.cmd2() == 0x0C) {
                source = s.frame.data(0);
                sourceCmd2 = s.expectCmd2;
            }
            if (!link.linkError().empty()) {
                failure = where(run, s) + ": " + link.linkError();
                return 1;
            }
            if (!ok) {
                failure =
                    where(run, s) + ": " + answerText(link, a) + ", expected " + expectText(s);
                return 1;
            }
            continue;
        }
        // A wait polls the position or the status until the condition holds.
        CtlStep poll = s;
        poll.kind = CtlStep::Kind::Send;
        poll.expect = CtlStep::Expect::Reply;
        if (s.kind == CtlStep::Kind::WaitTimecode) {
            poll.frame = Frame::make(0x61, 0x0C, {source});
            poll.expectCmd1 = 0x74;
            poll.expectCmd2 = sourceCmd2;
        } else {
            poll.frame = Frame::make(0x61, 0x20, {0x0F});
            poll.expectCmd1 = 0x7F;
            poll.expectCmd2 = 0x20;
        }
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(run.waitLimitMs);
        for (;;) {
            const Answer a = link.exchange(poll.frame);
            if (!link.linkError().empty()) {
                failure = where(run, s) + ": " + link.linkError();
                return 1;
            }
            const bool ok = expected(poll, a);
            bool reached = false;
            if (ok && s.kind == CtlStep::Kind::WaitTimecode) {
                const Frame& f = a.frame;
                reached = timecodeOrder(f.data(0), f.data(1), f.data(2), f.data(3)) >= s.timecode;
            } else if (ok) {
                reached = (a.frame.data(s.statusByte) & s.statusMask) != 0;
            }
            if ((!ok || reached) && !print(run, poll, a, ok, writeError)) {
                failure = writeError;
                return 1;
            }
            if (!ok) {
                failure =
                    where(run, s) + ": " + answerText(link, a) + ", expected " + expectText(poll);
                return 1;
            }
            if (reached) break;
            if (interrupted) {
                failure = "interrupted at " + where(run, s);
                return 1;
            }
            if (std::chrono::steady_clock::now() >= until) {
                failure = where(run, s) + ": not reached within " +
                          std::to_string(run.waitLimitMs / 1000) + " s";
                return 1;
            }
            sleepMs(40);
        }
    }
    return 0;
}

}  // namespace

int runSteps(Exchanger& link, const std::vector<CtlStep>& steps, const CtlRun& run,
             const volatile std::sig_atomic_t& interrupted, std::string& failure) {
    if (std::string e = checkTimecodes(link, steps, run); !e.empty()) {
        failure = e;
        return 2;
    }
    const int status = runInOrder(link, steps, run, interrupted, failure);
    if (status != 0) {
        // The output that failed takes no line of the Stop.
        const bool output = failure.rfind("cannot write the output", 0) != 0;
        stopOnTheWayOut(link, run, output, failure);
    }
    return status;
}

void stopOnTheWayOut(Exchanger& link, const CtlRun& run, bool printLine, std::string& failure) {
    if (!run.stopOnExit || !link.moving() || !link.linkError().empty()) return;
    CtlStep stop;
    stop.text = "stop";
    stop.frame = Frame::make(0x20, 0x00);
    const Answer a = link.exchange(stop.frame);
    std::string ignored;
    if (printLine) print(run, stop, a, a.kind == Answer::Kind::Ack, ignored);
    if (a.kind != Answer::Kind::Ack)
        failure += "; the Stop sent on the way out got " + answerText(link, a);
    else if (!printLine)
        failure += "; a Stop went out on the way (Ack)";
}

bool writeReportFile(const std::string& path, const std::string& text, std::string& error) {
    // Not blocking in the open: a FIFO without a reader is refused (ENXIO) instead of waiting.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        const int e = errno;
        error = "cannot write " + path + ": " +
                (e == ENXIO ? std::string("a FIFO that nobody reads") : fileErrorReason(e));
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, at, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error = "cannot write " + path + ": " + (w < 0 ? fileErrorReason(errno) : "no room");
            ::close(fd);
            return false;
        }
        at += w;
        left -= static_cast<size_t>(w);
    }
    if (::close(fd) != 0) {
        error = "cannot write " + path + ": " + fileErrorReason(errno);
        return false;
    }
    return true;
}

}  // namespace kt1
