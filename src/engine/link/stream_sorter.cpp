#include "engine/link/stream_sorter.h"

#include <algorithm>
#include <cstring>

namespace kt1 {
namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kAck = 0x04;
constexpr uint8_t kNak = 0x05;
constexpr char kMagic[4] = {'s', '9', 'p', ' '};

uint32_t bigEndian(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A VDCP message's command bytes and checksum add up to zero.
bool vdcpSumsToZero(const uint8_t* body, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += body[i];
    return (sum & 0xFF) == 0;
}

// Whether one of the frame's bytes after its first is an STX; words at a time where the
// frame's bytes allow it, as almost every frame has none.
bool stxAfterFirst(const uint8_t* frame, size_t length) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t at = 1;
    for (; at + 8 <= length; at += 8) {
        uint64_t word;
        std::memcpy(&word, frame + at, sizeof word);
        const uint64_t x = word ^ (kOnes * kStx);
        if (((x - kOnes) & ~x & kHigh) != 0) return true;
    }
    for (; at < length; ++at)
        if (frame[at] == kStx) return true;
    return false;
}

bool frameSumHolds(const uint8_t* frame, size_t length) {
    unsigned sum = 0;
    for (size_t k = 0; k + 1 < length; ++k) sum += frame[k];
    return static_cast<uint8_t>(sum) == frame[length - 1];
}

}  // namespace

void StreamSorter::setEnvelope(Envelope envelope) {
    envelope_ = envelope;
    header_.clear();
    carried_ = 0;
    payloadStart_ = holdPayload_ = false;
    payload_.clear();
}

void StreamSorter::setVdcpRecognition(bool on) {
    vdcpOn_ = on;
    vdcpState_ = on ? VdcpState::Undecided : VdcpState::Off;
}

void StreamSorter::reset() {
    header_.clear();
    carried_ = 0;
    payloadStart_ = holdPayload_ = false;
    payload_.clear();
    held_.clear();
    message_.clear();
    probe_.clear();
    nineAt_ = 0;
    stxChecked_ = false;
    switches_ = 0;
    started_ = false;
    vdcpState_ = vdcpOn_ ? VdcpState::Undecided : VdcpState::Off;
}

size_t StreamSorter::after(const uint8_t* end) const {
    if (end != nullptr && end >= readBegin_ && end <= readEnd_)
        return static_cast<size_t>(readEnd_ - end);
    return taken_ ? static_cast<size_t>(readEnd_ - taken_) : 0;
}

void StreamSorter::feed(const uint8_t* bytes, size_t n, Sink& sink) {
    readBegin_ = taken_ = bytes;
    readEnd_ = bytes + n;
    if (envelope_ == Envelope::None) {
        sortVdcp(bytes, n, sink);
    } else {
        unwrap(bytes, n, sink);
    }
    readBegin_ = readEnd_ = taken_ = nullptr;
}

void StreamSorter::unwrap(const uint8_t* bytes, size_t n, Sink& sink) {
    size_t at = 0;
    while (at < n) {
        if (carried_ > 0) {
            if (payloadStart_) {
                payloadStart_ = false;
                holdPayload_ = (bytes[at] & 0x0F) == 0x0F && carried_ >= kExtendedOverhead;
            }
            const size_t take = std::min<size_t>(carried_, n - at);
            if (holdPayload_) {
                payload_.insert(payload_.end(), bytes + at, bytes + at + take);
                taken_ = bytes + at + take;
            } else {
                sortVdcp(bytes + at, take, sink);
            }
            carried_ -= static_cast<uint32_t>(take);
            at += take;
            if (carried_ == 0 && holdPayload_) carried(sink);
            continue;
        }
        header_.push_back(bytes[at++]);
        taken_ = bytes + at;
        // A header starts with the magic: anything else is given up byte by byte.
        const size_t have = std::min(header_.size(), sizeof kMagic);
        if (std::memcmp(header_.data(), kMagic, have) != 0) {
            if (envelope_ == Envelope::Auto) {
                // Not enveloped: what was held is the line's own.
                envelope_ = Envelope::None;
                std::vector<uint8_t> held;
                held.swap(header_);
                sortVdcp(held.data(), held.size(), sink);
                sortVdcp(bytes + at, n - at, sink);
                return;
            }
            sink.unfitBytes(header_.data(), 1, after(nullptr), Unfit::Envelope);
            header_.erase(header_.begin());
            continue;
        }
        if (header_.size() < kHeaderSize) continue;
        const uint32_t own = bigEndian(header_.data() + 4);
        const uint32_t carried = bigEndian(header_.data() + 8);
        if (own != kHeaderSize || carried > kMaxCarried) {
            sink.unfitBytes(header_.data(), 1, after(nullptr), Unfit::Envelope);
            header_.erase(header_.begin());
            continue;
        }
        if (envelope_ == Envelope::Auto) envelope_ = Envelope::Ip;
        header_.clear();
        carried_ = carried;
        payloadStart_ = true;
    }
}

void StreamSorter::carried(Sink& sink) {
    holdPayload_ = false;
    std::vector<uint8_t> p;
    p.swap(payload_);
    const size_t n = p.size();
    const auto sumBefore = [&p](size_t end) {
        unsigned sum = 0;
        for (size_t i = 0; i < end; ++i) sum += p[i];
        return static_cast<uint8_t>(sum);
    };
    // A core frame of 15 data bytes also starts with F: as a whole, valid frame it stays one.
    const bool core = n == (p[0] & 0x0Fu) + 3u && sumBefore(n - 1) == p[n - 1];
    const size_t count = static_cast<size_t>(p[2]) << 8 | p[3];
    const bool extended = !core && n == count + kExtendedOverhead && sumBefore(n - 1) == p[n - 1];
    if (!extended) {
        sortVdcp(p.data(), n, sink);
        return;
    }
    if (count > 0x0F) {
        sink.unfitBytes(p.data(), n, after(nullptr), Unfit::Extended);
        return;
    }
    std::vector<uint8_t> frame;
    frame.reserve(count + 3);
    frame.push_back(static_cast<uint8_t>((p[0] & 0xF0) | count));
    frame.push_back(p[1]);
    frame.insert(frame.end(), p.begin() + 4, p.begin() + 4 + static_cast<std::ptrdiff_t>(count));
    unsigned sum = 0;
    for (uint8_t b : frame) sum += b;
    frame.push_back(static_cast<uint8_t>(sum));
    sortVdcp(frame.data(), frame.size(), sink);
}

void StreamSorter::sortVdcp(const uint8_t* bytes, size_t n, Sink& sink) {
    if (n == 0) return;
    switch (vdcpState_) {
        case VdcpState::Off:
            sink.nineBytes(bytes, n, after(bytes + n));
            if (bytes + n >= readBegin_ && bytes + n <= readEnd_) taken_ = bytes + n;
            return;
        case VdcpState::Nine:
            sortNine(bytes, n, sink);
            return;
        case VdcpState::Vdcp:
            for (size_t i = 0; i < n; ++i) {
                if (bytes + i >= readBegin_ && bytes + i < readEnd_) taken_ = bytes + i + 1;
                vdcpByte(bytes[i], sink);
                if (vdcpState_ != VdcpState::Vdcp) {
                    sortVdcp(bytes + i + 1, n - i - 1, sink);
                    return;
                }
            }
            return;
        case VdcpState::Undecided:
            held_.insert(held_.end(), bytes, bytes + n);
            if (bytes + n >= readBegin_ && bytes + n <= readEnd_) taken_ = bytes + n;
            decide(sink, false);
            return;
    }
}

// Bytes go to the assembler as they come, but an STX where a frame would start is held until
// it shows whether the stream turned to VDCP there. A frame with an STX inside whose checksum
// fails is followed byte by byte, as the assembler does, so that a VDCP message right after
// noise or a broken frame is seen; only a frame that runs past the read is stepped over
// unchecked.
void StreamSorter::sortNine(const uint8_t* bytes, size_t n, Sink& sink) {
    const auto pass = [&](size_t from, size_t to) {
        if (to == from) return;
        sink.nineBytes(bytes + from, to - from, after(bytes + to));
        if (bytes + to >= readBegin_ && bytes + to <= readEnd_) taken_ = bytes + to;
    };
    // Only where a frame starts can the stream turn, so the walk goes a frame at a time.
    size_t i = 0;
    if (nineAt_ != 0) {
        const size_t rest = nineLength_ - nineAt_;
        if (rest > n) {
            nineAt_ += n;
            pass(0, n);
            return;
        }
        i = rest;
        nineAt_ = 0;
    }
    while (i < n) {
        const uint8_t b = bytes[i];
        if (b == kStx && !stxChecked_) {
            pass(0, i);
            vdcpState_ = VdcpState::Undecided;
            sortVdcp(bytes + i, n - i, sink);
            return;
        }
        stxChecked_ = false;
        nineLength_ = (b & 0x0Fu) + 3u;
        if (nineLength_ > n - i) {
            nineAt_ = n - i;
            break;
        }
        // Only a frame with an STX after its first byte can hide a VDCP message: the others are
        // stepped over whole, whatever their checksum (the assembler judges that).
        i += !stxAfterFirst(bytes + i, nineLength_) || frameSumHolds(bytes + i, nineLength_)
                 ? nineLength_
                 : 1;
    }
    pass(0, n);
}

// The stream's first bytes decide, once: a 9-pin stream that starts with a message whose
// framing is VDCP's and not 9-pin's is none; otherwise the assembler has them all.
void StreamSorter::decide(Sink& sink, bool atEnd) {
    if (held_.empty()) return;
    bool vdcp = false;
    if (held_[0] == kStx) {
        if (held_.size() < 2 && !atEnd) return;
        const size_t count = held_.size() >= 2 ? held_[1] : 0;
        const size_t vdcpLength = count + 3;
        constexpr size_t kNineLength = 5;  // CMD-1 02: two data bytes
        const bool nineOk =
            held_.size() >= kNineLength &&
            static_cast<uint8_t>(held_[0] + held_[1] + held_[2] + held_[3]) == held_[4];
        // A whole 9-pin frame wins at once; a VDCP message needs all its bytes to win.
        if (!nineOk && count >= 2 && held_.size() < std::max(vdcpLength, kNineLength) && !atEnd)
            return;
        vdcp = !nineOk && count >= 2 && held_.size() >= vdcpLength &&
               vdcpSumsToZero(held_.data() + 2, count + 1);
    }
    // After the start, a decision for VDCP is the stream changing its framing.
    if (vdcp && started_) ++switches_;
    // What the assembler still holds (the start of a broken frame) will never complete: its
    // frames and skipped bytes come before the first VDCP message.
    if (vdcp) sink.nineAbandoned();
    started_ = true;
    vdcpState_ = vdcp ? VdcpState::Vdcp : VdcpState::Nine;
    stxChecked_ = !vdcp;
    nineAt_ = 0;
    std::vector<uint8_t> held;
    held.swap(held_);
    sortVdcp(held.data(), held.size(), sink);
}

void StreamSorter::finish(Sink& sink) {
    if (!payload_.empty()) {
        // The input ended inside an envelope: what came of it is the line's own.
        std::vector<uint8_t> p;
        p.swap(payload_);
        holdPayload_ = false;
        sortVdcp(p.data(), p.size(), sink);
    }
    if (vdcpState_ == VdcpState::Undecided) decide(sink, true);
    if (!probe_.empty()) {
        sink.unfitBytes(probe_.data(), probe_.size(), 0, Unfit::Vdcp);
        probe_.clear();
    }
    if (!message_.empty()) {
        sink.unfitBytes(message_.data(), message_.size(), 0, Unfit::Vdcp);
        message_.clear();
    }
    if (!header_.empty()) {
        sink.unfitBytes(header_.data(), header_.size(), 0, Unfit::Envelope);
        header_.clear();
    }
}

void StreamSorter::vdcpByte(uint8_t byte, Sink& sink) {
    if (!probe_.empty()) {
        probe_.push_back(byte);
        if (probe_.size() < (probe_[0] & 0x0Fu) + 3u) return;
        std::vector<uint8_t> probe;
        probe.swap(probe_);
        unsigned sum = 0;
        for (size_t i = 0; i + 1 < probe.size(); ++i) sum += probe[i];
        if (static_cast<uint8_t>(sum) == probe.back()) {
            // A whole 9-pin frame: the stream turned back to 9-pin framing here.
            ++switches_;
            vdcpState_ = VdcpState::Nine;
            nineAt_ = 0;
            stxChecked_ = false;
            sortNine(probe.data(), probe.size(), sink);
            return;
        }
        // Not one either: its first byte fits nothing, the rest is looked at again.
        sink.unfitBytes(probe.data(), 1, after(nullptr), Unfit::Vdcp);
        size_t i = 1;
        while (i < probe.size() && vdcpState_ == VdcpState::Vdcp) vdcpByte(probe[i++], sink);
        if (i < probe.size()) sortVdcp(probe.data() + i, probe.size() - i, sink);
        return;
    }
    if (message_.empty()) {
        if (byte == kAck) {
            sink.vdcpMessage(&byte, 1, after(nullptr));
        } else if (byte == kStx || byte == kNak) {
            message_.push_back(byte);
            sink.vdcpBegins(after(nullptr));
        } else {
            probe_.push_back(byte);  // not VDCP: perhaps the start of a 9-pin frame
        }
        return;
    }
    message_.push_back(byte);
    if (message_[0] == kNak) {
        sink.vdcpMessage(message_.data(), message_.size(), after(nullptr));
        message_.clear();
        return;
    }
    if (message_.size() == 2 && message_[1] < 2) {
        // No room for the two command bytes: not a message.
        sink.unfitBytes(message_.data(), message_.size(), after(nullptr), Unfit::Vdcp);
        message_.clear();
        return;
    }
    if (message_.size() < 2 || message_.size() < static_cast<size_t>(message_[1]) + 3) return;
    if (vdcpSumsToZero(message_.data() + 2, message_.size() - 2)) {
        sink.vdcpMessage(message_.data(), message_.size(), after(nullptr));
    } else {
        sink.unfitBytes(message_.data(), message_.size(), after(nullptr), Unfit::Vdcp);
    }
    message_.clear();
}

}  // namespace kt1
