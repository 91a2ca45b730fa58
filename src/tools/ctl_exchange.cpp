#include "tools/ctl_exchange.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/base/hex.h"
#include "engine/protocol/naming.h"

namespace kt1 {

namespace {

void sleepMs(double ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(ms * 1000)));
}

}  // namespace

std::string Answer::kindText() const {
    char text[16];
    switch (kind) {
        case Kind::Ack:
            return "Ack";
        case Kind::Nak:
            std::snprintf(text, sizeof text, "Nak %02X", nakReason());
            return text;
        case Kind::Reply:
            std::snprintf(text, sizeof text, "%02X %02X", frame.cmd1(), frame.cmd2());
            return text;
        case Kind::Garbled:
            return "bad frame";
        case Kind::None:
            break;
    }
    return "no answer";
}

Exchanger::Exchanger(int fd, bool direct, bool parityMarked, int timeoutMs)
    : fd_(fd),
      direct_(direct),
      parityMarked_(parityMarked),
      timeoutMs_(timeoutMs),
      session_(host_) {
    session_.addListener(*this);
}

Exchanger::~Exchanger() {
    session_.removeListener(*this);
}

void Exchanger::frameHandled(const HandledFrame& handled) {
    if (!handled.frame.isReply()) return;
    heard_ = handled.frame;
    heardName_.assign(handled.decodedName);
    while (!heardName_.empty() && heardName_.back() == ' ') heardName_.pop_back();
}

void Exchanger::findReply() {
    // An interface's copy of the command comes first, whole, even when it makes no frame.
    if (!direct_ && scanned_ == 0 && !echo_.empty()) {
        if (got_.size() < echo_.size()) return;
        if (std::equal(echo_.begin(), echo_.end(), got_.begin())) scanned_ = echoed_ = echo_.size();
        echo_.clear();
    }
    while (!replySeen_ && scanned_ < got_.size()) {
        const size_t length = static_cast<size_t>(frameLength(got_[scanned_]));
        if (scanned_ + length > got_.size()) return;
        const uint8_t* at = got_.data() + scanned_;
        if (checksum(at, length - 1) != at[length - 1]) {
            ++scanned_;
            ++skipped_;
            continue;
        }
        scanned_ += length;
        Frame f;
        std::copy(at, at + length, f.bytes.begin());
        f.length = static_cast<int>(length);
        // The interface's copy of a command passes.
        if (senderIn(dialect_, f) != Sender::Machine) continue;
        replySeen_ = true;
        reply_ = turnedFor(dialect_, f);
    }
}

void Exchanger::writeAll(const uint8_t* bytes, size_t n) {
    while (n > 0 && linkError_.empty()) {
        const ssize_t w = ::write(fd_, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        linkError_ = std::string("the link failed while sending: ") +
                     (w < 0 ? std::strerror(errno) : "closed");
    }
}

bool Exchanger::readInto(int waitMs) {
    if (!linkError_.empty()) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready <= 0) return false;
    uint8_t buffer[512];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
        lastReadUs_ = readStampMicros();
        if (!direct_) {
            // Acknowledged at once: a delayed acknowledgement holds the interface's next
            // small write back by up to 40 ms.
            const int on = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
        session_.interfaceRead(buffer, static_cast<size_t>(n), session_.stampNow(), parityMarked_);
        for (ssize_t k = 0; k < n; ++k) {
            const uint8_t b = buffer[k];
            if (!parityMarked_ || (markState_ == 0 && b != 0xFF)) {
                got_.push_back(b);
            } else if (markState_ == 0) {
                markState_ = 1;
            } else if (markState_ == 1) {
                markState_ = b == 0x00 ? 2 : 0;
                if (b == 0xFF) got_.push_back(b);
            } else {
                markState_ = 0;
                got_.push_back(b);  // a byte with a parity error: the checksum judges it
            }
        }
        findReply();
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    linkError_ =
        n == 0 ? "the link closed" : std::string("the link failed: ") + std::strerror(errno);
    return false;
}

void Exchanger::settle(int ms) {
    const int64_t until = readStampMicros() + int64_t{ms} * 1000;
    for (int64_t left = ms * 1000; left > 0; left = until - readStampMicros())
        readInto(static_cast<int>((left + 999) / 1000));
}

void Exchanger::setDialect(Dialect dialect) {
    dialect_ = dialect;
    session_.analyser().setDialect(dialect);
}

std::vector<uint8_t> Exchanger::lastBytes() const {
    return std::vector<uint8_t>(got_.begin() + static_cast<std::ptrdiff_t>(echoed_), got_.end());
}

Answer Exchanger::exchange(const Frame& command) {
    return exchangeBytes(std::vector<uint8_t>(command.begin(), command.end()));
}

Answer Exchanger::exchangeBytes(const std::vector<uint8_t>& bytes, int gapAfter, int gapMs) {
    Answer answer;
    // What came after an earlier time-out is no answer to this command.
    while (readInto(0)) {
    }
    const int64_t now = readStampMicros();
    if (now < nakUntilUs_) sleepMs(static_cast<double>(nakUntilUs_ - now) / 1000.0);
    while (readInto(0)) {
    }
    replySeen_ = false;
    got_.clear();
    echo_ = bytes;
    scanned_ = 0;
    skipped_ = 0;
    echoed_ = 0;

    const size_t first =
        gapAfter >= 0 ? std::min(bytes.size(), static_cast<size_t>(gapAfter) + 1) : bytes.size();
    writeAll(bytes.data(), first);
    lastGapMs_ = 0;
    if (first < bytes.size()) {
        const int64_t gapStart = readStampMicros();
        sleepMs(gapMs);
        lastGapMs_ = static_cast<double>(readStampMicros() - gapStart) / 1000.0;
        writeAll(bytes.data() + first, bytes.size() - first);
    }
    const int64_t sentUs = readStampMicros();
    if (direct_) session_.interfaceRead(bytes.data(), bytes.size(), session_.stampNow(), false);
    if (!linkError_.empty()) return answer;

    const int64_t deadline = sentUs + int64_t{timeoutMs_} * 1000;
    while (!replySeen_ && linkError_.empty()) {
        const int64_t left = deadline - readStampMicros();
        if (left <= 0) break;
        readInto(static_cast<int>((left + 999) / 1000));
    }
    if (!replySeen_) {
        // Bytes of the machine that made no frame: a reply with a bad checksum, or noise.
        if (skipped_ > 0 || scanned_ < got_.size()) answer.kind = Answer::Kind::Garbled;
        return answer;
    }
    answer.frame = reply_;
    if (heard_.length == reply_.length &&
        std::equal(reply_.begin(), reply_.end(), heard_.begin())) {
        answer.name = heardName_;
    } else {
        answer.name = commandName(reply_);
    }
    const double lineMs =
        static_cast<double>(bytes.size() + static_cast<size_t>(reply_.length)) * kByteMs;
    answer.replyMs = static_cast<double>(lastReadUs_ - sentUs) / 1000.0 - lineMs;
    if (answer.replyMs < 0) answer.replyMs = 0;
    if (reply_.cmd1() == 0x10 && reply_.cmd2() == 0x01) {
        answer.kind = Answer::Kind::Ack;
    } else if (reply_.cmd1() == 0x11 && reply_.cmd2() == 0x12) {
        answer.kind = Answer::Kind::Nak;
        nakUntilUs_ = readStampMicros() + int64_t{kNakPauseMs} * 1000;
    } else {
        answer.kind = Answer::Kind::Reply;
    }
    return answer;
}

}  // namespace kt1
