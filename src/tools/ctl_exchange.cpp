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
#include "engine/protocol/timecode.h"
#include "tools/ctl_words.h"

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

std::string Answer::timeText() const {
    if (replyMs < 0) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%.1f ms", replyMs);
    std::string out = text;
    if (!paced)
        out += " as read (the line is not paced)";
    else if (uncertaintyMs < 0)
        out += " (no bound over this path)";
    // A pause is told only where it stands out from how closely the reads are timed.
    if (uncertaintyMs >= 0 && byteGapMs > uncertaintyMs + 1.0) {
        std::snprintf(text, sizeof text, ", byte gap %.1f ms", byteGapMs);
        out += text;
    }
    return out;
}

int Answer::lateAfter(double deadlineMs) const {
    if (replyMs < 0 || uncertaintyMs < 0) return -1;
    if (replyMs <= deadlineMs) return 0;
    if (replyMs - uncertaintyMs > deadlineMs) return 1;
    return -1;
}

Exchanger::Exchanger(LinkSource& link, const LinkPath& path, int timeoutMs)
    : link_(link), path_(path), timeoutMs_(timeoutMs), session_(host_) {
    session_.addListener(*this);
}

Exchanger::~Exchanger() {
    session_.removeListener(*this);
}

void Exchanger::exchange(const Exchange& x) {
    if (ownExchange_ || x.vdcp || !x.answered() || x.commandNumber <= framesBeforeSend_) return;
    if (sent_.size() != static_cast<size_t>(x.command.length) ||
        !std::equal(sent_.begin(), sent_.end(), x.command.begin()))
        return;
    own_ = x;
    ownExchange_ = true;
}

void Exchanger::frameHandled(const HandledFrame& handled) {
    const Frame& f = handled.frame;
    framesHeard_ = std::max(framesHeard_, handled.number);
    if (!f.isReply()) return;
    heard_ = f;
    heardName_.assign(handled.decodedName);
    while (!heardName_.empty() && heardName_.back() == ' ') heardName_.pop_back();
    // The device type's standard: NTSC (30 labels a second), PAL, film.
    if ((f.cmd1() & 0xF0) == 0x10 && f.cmd2() == 0x11 && f.dataCount() >= 2) {
        constexpr int kRates[] = {30, 25, 24};
        if ((f.data(0) & 0x0F) < 3) fps_ = kRates[f.data(0) & 0x0F];
    }
    // LTC and VITC carry the drop-frame flag; the timers do not.
    if (f.cmd1() == 0x74 && (f.cmd2() & 0xE9) == 0x00 && (f.cmd2() & 0x04)) {
        dropFrame_ = (f.data(0) & kDropFrameBit) != 0;
        dropFrameKnown_ = true;
    }
}

void Exchanger::findReply() {
    // Through an interface, what came before this program's own command answers someone else:
    // frames are stepped over whole until the copy of the command (whole, even when it makes
    // no frame) is found.
    while (!path_.direct && !echo_.empty()) {
        if (scanned_ >= got_.size()) return;
        const size_t have = got_.size() - scanned_;
        const size_t compare = std::min(have, echo_.size());
        if (std::equal(echo_.begin(), echo_.begin() + static_cast<std::ptrdiff_t>(compare),
                       got_.begin() + static_cast<std::ptrdiff_t>(scanned_))) {
            if (have < echo_.size()) return;
            commandEnd_ = scanned_ + echo_.size();
            scanned_ = commandEnd_;
            echo_.clear();
            break;
        }
        const size_t length = static_cast<size_t>(frameLength(got_[scanned_]));
        if (scanned_ + length > got_.size()) {
            // What claims to be a longer frame than has come is noise or a cut frame when the
            // command's copy follows: another frame would be whole before the copy begins.
            const auto copy = std::search(got_.begin() + static_cast<std::ptrdiff_t>(scanned_) + 1,
                                          got_.end(), echo_.begin(), echo_.end());
            if (copy == got_.end()) return;
            scanned_ = static_cast<size_t>(copy - got_.begin());
            continue;
        }
        const uint8_t* at = got_.data() + scanned_;
        scanned_ += checksum(at, length - 1) == at[length - 1] ? length : 1;
    }
    if (!echo_.empty()) return;
    while (!replySeen_ && scanned_ < got_.size()) {
        const size_t length = static_cast<size_t>(frameLength(got_[scanned_]));
        if (scanned_ + length > got_.size()) return;
        const uint8_t* at = got_.data() + scanned_;
        if (checksum(at, length - 1) != at[length - 1]) {
            ++scanned_;
            ++skipped_;
            continue;
        }
        const size_t at0 = scanned_;
        scanned_ += length;
        Frame f;
        std::copy(at, at + length, f.bytes.begin());
        f.length = static_cast<int>(length);
        // A command (another controller's), as the link's dialect tells.
        if (senderIn(dialect_, f) != Sender::Machine) continue;
        replySeen_ = true;
        replyAt_ = at0;
        reply_ = turnedFor(dialect_, f);
    }
}

void Exchanger::writeAll(const uint8_t* bytes, size_t n) {
    while (n > 0 && linkError_.empty()) {
        const long w = link_.send(bytes, n);
        if (w > 0) {
            bytes += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w == 0) {
            pollfd p{link_.descriptor(), POLLOUT, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        linkError_ = std::string("the link failed while sending: ") + std::strerror(errno);
    }
}

bool Exchanger::readInto(int waitMs) {
    if (!linkError_.empty()) return false;
    pollfd p{link_.descriptor(), POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready <= 0) return false;
    uint8_t buffer[512];
    const LinkRead r = link_.read(buffer, sizeof buffer);
    const auto n = static_cast<ssize_t>(r.n);
    if (r.kind == LinkRead::Kind::Bytes) {
        const ReadStamp& stamp = r.stamp;
        if (!path_.direct) {
            // Acknowledged at once: a delayed acknowledgement holds the interface's next
            // small write back by up to 40 ms.
            const int on = 1;
            ::setsockopt(link_.descriptor(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
        session_.interfaceRead(buffer, static_cast<size_t>(n), stamp, path_.parityMarked);
        const size_t before = got_.size();
        for (ssize_t k = 0; k < n; ++k) {
            const uint8_t b = buffer[k];
            if (!path_.parityMarked || (markState_ == 0 && b != 0xFF)) {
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
        // On a paced line the i-th of a read's m bytes came (m-1-i) character times before the
        // last, which came no later than the read returned.
        const size_t m = got_.size() - before;
        for (size_t k = 0; k < m; ++k) {
            gotUs_.push_back(path_.paced
                                 ? byteTimeOf(stamp, static_cast<int64_t>(m - 1 - k)).steadyMicros
                                 : stamp.steadyMicros);
            gotRead_.push_back(reads_);
        }
        ++reads_;
        findReply();
        return true;
    }
    if (r.kind == LinkRead::Kind::Nothing || r.kind == LinkRead::Kind::Dropped) return false;
    linkError_ = r.kind == LinkRead::Kind::HungUp
                     ? "the link closed"
                     : std::string("the link failed: ") + std::strerror(r.error);
    return false;
}

void Exchanger::timeAnswer(Answer& answer) const {
    const double byteUs = kByteMs * 1000;
    answer.paced = path_.paced;
    if (path_.paced && ownExchange_ && own_.replyMicros != kNoStamp &&
        own_.answer.length == reply_.length &&
        std::equal(reply_.begin(), reply_.end(), own_.answer.begin())) {
        answer.replyMs = static_cast<double>(own_.replyMicros) / 1000.0;
        answer.uncertaintyMs = own_.uncertaintyMicros == kUnknownUncertainty
                                   ? -1
                                   : static_cast<double>(own_.uncertaintyMicros) / 1000.0;
        answer.byteGapMs = static_cast<double>(own_.answerGapMicros) / 1000.0;
        if (answer.replyMs >= 0) return;
        // Sooner than the line can carry it: taken below as a path that does not pace.
    }
    int64_t commandLast = 0;
    if (!path_.direct) {
        commandLast = gotUs_[commandEnd_ - 1];
    } else if (path_.paced) {
        commandLast = std::max(
            writeStartUs_ + charactersMicros(static_cast<int64_t>(lastWriteBytes_)), writeEndUs_);
    } else {
        commandLast = writeEndUs_;
    }
    answer.replyMs = static_cast<double>(gotUs_[replyAt_] - commandLast) / 1000.0;
    answer.uncertaintyMs =
        path_.precision.known() ? static_cast<double>(path_.precision.micros) / 1000.0 : -1;
    if (answer.replyMs < 0 && path_.direct) {
        // Sooner than the line can carry it: whatever lies between does not pace the bytes.
        answer.paced = false;
        answer.replyMs = 0;
        for (size_t k = replyAt_; k < gotRead_.size() && gotRead_[k] == gotRead_[replyAt_]; ++k)
            answer.replyMs = static_cast<double>(gotUs_[k] - writeEndUs_) / 1000.0;
    }
    double gap = 0;
    const size_t end = replyAt_ + static_cast<size_t>(reply_.length);
    for (size_t k = replyAt_ + 1; k < end; ++k) {
        if (gotRead_[k] == gotRead_[k - 1]) continue;
        const double us =
            static_cast<double>(gotUs_[k] - gotUs_[k - 1]) - (answer.paced ? byteUs : 0.0);
        gap = std::max(gap, us / 1000.0);
    }
    answer.byteGapMs = gap;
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
    const size_t from = path_.direct ? 0 : std::min(commandEnd_, got_.size());
    return std::vector<uint8_t>(got_.begin() + static_cast<std::ptrdiff_t>(from), got_.end());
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
    gotUs_.clear();
    gotRead_.clear();
    echo_ = path_.direct ? std::vector<uint8_t>{} : bytes;
    sent_ = bytes;
    ownExchange_ = false;
    framesBeforeSend_ = framesHeard_;
    commandEnd_ = 0;
    scanned_ = 0;
    skipped_ = 0;

    const size_t first =
        gapAfter >= 0 ? std::min(bytes.size(), static_cast<size_t>(gapAfter) + 1) : bytes.size();
    writeStartUs_ = readStampMicros();
    lastWriteBytes_ = first;
    writeAll(bytes.data(), first);
    lastGapMs_ = 0;
    if (first < bytes.size()) {
        const int64_t gapStart = readStampMicros();
        sleepMs(gapMs);
        lastGapMs_ = static_cast<double>(readStampMicros() - gapStart) / 1000.0;
        writeStartUs_ = readStampMicros();
        lastWriteBytes_ = bytes.size() - first;
        writeAll(bytes.data() + first, bytes.size() - first);
    }
    writeEndUs_ = readStampMicros();
    if (path_.direct) {
        // The command as the line carries it: on an idle paced line its last byte is out a
        // character time a byte after the write began; elsewhere when the write returned.
        const int64_t lastUs =
            path_.paced
                ? std::max(writeStartUs_ + charactersMicros(static_cast<int64_t>(lastWriteBytes_)),
                           writeEndUs_)
                : writeEndUs_;
        const ReadStamp stamp{lastUs, epochMicrosNow() + (lastUs - writeEndUs_), kNoStamp,
                              path_.precision};
        session_.interfaceRead(bytes.data(), bytes.size(), stamp, false);
    }
    if (!linkError_.empty()) return answer;

    const int64_t deadline = writeEndUs_ + int64_t{timeoutMs_} * 1000;
    while (!replySeen_ && linkError_.empty()) {
        const int64_t left = deadline - readStampMicros();
        if (left <= 0) break;
        readInto(static_cast<int>((left + 999) / 1000));
    }
    // A command that may have acted sets the tape moving; an acknowledged Stop ends that.
    const bool wholeFrame = bytes.size() >= 3 &&
                            bytes.size() == static_cast<size_t>(frameLength(bytes[0])) &&
                            checksum(bytes.data(), bytes.size() - 1) == bytes.back();
    const Motion motion = wholeFrame ? motionOf(Frame::make(bytes[0], bytes[1])) : Motion::None;
    if (!replySeen_) {
        // Bytes of the machine that made no frame: a reply with a bad checksum, or noise.
        if (echo_.empty() && (skipped_ > 0 || scanned_ < got_.size()))
            answer.kind = Answer::Kind::Garbled;
        if (motion == Motion::Starts) moving_ = true;
        return answer;
    }
    answer.frame = reply_;
    if (heard_.length == reply_.length &&
        std::equal(reply_.begin(), reply_.end(), heard_.begin())) {
        answer.name = heardName_;
    } else {
        answer.name = commandName(reply_);
    }
    timeAnswer(answer);
    if (reply_.cmd1() == 0x10 && reply_.cmd2() == 0x01) {
        answer.kind = Answer::Kind::Ack;
        if (motion == Motion::Starts) moving_ = true;
        if (motion == Motion::Stops) moving_ = false;
    } else if (reply_.cmd1() == 0x11 && reply_.cmd2() == 0x12) {
        answer.kind = Answer::Kind::Nak;
        nakUntilUs_ = readStampMicros() + int64_t{kNakPauseMs} * 1000;
    } else {
        answer.kind = Answer::Kind::Reply;
    }
    return answer;
}

}  // namespace kt1
