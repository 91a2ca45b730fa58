#include "sim/dialect_server.h"

#include <array>
#include <string>

#include "sim/machine.h"
#include "sim/tape_timecode.h"

namespace kt1::sim {
namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kVdcpAck = 0x04;
constexpr uint8_t kVdcpNak = 0x05;

// The server's clips, eight characters each as clip servers name them, with their lengths
// in seconds.
struct ServerClip {
    const char* id;
    int seconds;
};
constexpr std::array<ServerClip, 3> kClips = {{
    {"CLIP0001", 30},
    {"CLIP0002", 75},
    {"PROMO010", 10},
}};

Frame withData(uint8_t cmd1Group, uint8_t cmd2, const uint8_t* data, size_t n) {
    Frame f;
    const size_t count = std::min<size_t>(n, 15);
    f.bytes[0] = static_cast<uint8_t>(cmd1Group | count);
    f.bytes[1] = cmd2;
    for (size_t i = 0; i < count; ++i) f.bytes[2 + i] = data[i];
    f.bytes[2 + count] = checksum(f.bytes.data(), 2 + count);
    f.length = static_cast<int>(3 + count);
    return f;
}

Frame clipIdFrame(uint8_t group, uint8_t cmd2, const ServerClip& clip) {
    return withData(group, cmd2, reinterpret_cast<const uint8_t*>(clip.id), 8);
}

Frame ack() {
    return Frame::make(0x10, 0x01);
}

Frame nak() {
    return Frame::make(0x11, 0x12, {0x01});
}

Frame vdcpByte(uint8_t b, int n = 1, uint8_t status = 0) {
    Frame f;
    f.bytes[0] = b;
    f.bytes[1] = status;
    f.length = n;
    return f;
}

}  // namespace

Frame vdcpMessage(uint8_t cmd1, uint8_t cmd2, const std::vector<uint8_t>& data) {
    Frame f;
    const size_t count = std::min<size_t>(data.size(), kMaxFrameLength - 5);
    f.bytes[0] = kStx;
    f.bytes[1] = static_cast<uint8_t>(count + 2);
    f.bytes[2] = cmd1;
    f.bytes[3] = cmd2;
    unsigned sum = cmd1 + cmd2;
    for (size_t i = 0; i < count; ++i) {
        f.bytes[4 + i] = data[i];
        sum += data[i];
    }
    f.bytes[4 + count] = static_cast<uint8_t>(-sum);
    f.length = static_cast<int>(5 + count);
    return f;
}

Frame vdcpNak(uint8_t reason) {
    return vdcpByte(kVdcpNak, 2, reason);
}

DialectServer::DialectServer(std::string_view personality)
    : kind_(personality == "odetics" ? Kind::Odetics
            : personality == "amp"   ? Kind::Amp
            : personality == "vdcp"  ? Kind::Vdcp
                                     : Kind::None) {}

std::optional<Frame> DialectServer::answer(Machine& machine, const Frame& command) {
    if (inCore_) return std::nullopt;
    switch (kind_) {
        case Kind::Odetics:
            return odetics(machine, command);
        case Kind::Amp:
            return amp(machine, command);
        case Kind::Vdcp:
            return vdcp(machine, command);
        default:
            return std::nullopt;
    }
}

void DialectServer::core(Machine& machine, uint8_t cmd1, uint8_t cmd2) {
    inCore_ = true;
    machine.command(Frame::make(cmd1, cmd2));
    inCore_ = false;
}

std::optional<Frame> DialectServer::odetics(Machine& machine, const Frame& f) {
    const int group = f.group();
    const uint8_t c2 = f.cmd2();
    if (group == 0xA) {
        switch (c2) {
            case 0x14:
                listed_ = 0;
                [[fallthrough]];
            case 0x15:
                if (listed_ >= kClips.size()) return Frame::make(0x80, 0x14);
                return clipIdFrame(0x80, 0x14, kClips[listed_++]);
            case 0x16: {
                // The clip's first frame and its length.
                for (const ServerClip& c : kClips) {
                    if (std::string(reinterpret_cast<const char*>(f.bytes.data() + 2),
                                    static_cast<size_t>(std::min(f.dataCount(), 8))) != c.id)
                        continue;
                    const auto in = toTimecodeBytes(0, machine.rate());
                    const auto length = toTimecodeBytes(
                        static_cast<int64_t>(c.seconds * framesPerSecond(machine.rate())),
                        machine.rate());
                    const uint8_t data[8] = {in[0],     in[1],     in[2],     in[3],
                                             length[0], length[1], length[2], length[3]};
                    return withData(0x80, 0x16, data, 8);
                }
                return Frame::make(0x80, 0x16);
            }
            case 0x18:
                return Frame::make(0x81, 0x18, {0x01});  // the clip exists
            case 0x1C: {
                const auto free = toTimecodeBytes(3600 * 25, machine.rate());
                return withData(0x80, 0x1C, free.data(), 4);
            }
            case 0x21:
                return withData(0x80, 0x21, reinterpret_cast<const uint8_t*>("SIMCLIPS"), 8);
            case 0x01:
            case 0x02:
            case 0x04:
            case 0x05:
            case 0x06:
            case 0x07:
            case 0x10:
            case 0x20:
                return ack();
            default:
                return nak();
        }
    }
    if (group == 0xB) {
        switch (c2) {
            case 0x00:
                return Frame::make(0x90, 0x00);  // no event waiting
            case 0x01:
            case 0x02:
            case 0x04:
            case 0x05:
            case 0x08:
            case 0x10:
            case 0x12:
            case 0x13:
                return ack();
            default:
                return nak();
        }
    }
    return std::nullopt;
}

std::optional<Frame> DialectServer::amp(Machine& machine, const Frame& f) {
    const uint8_t c1 = f.cmd1();
    const uint8_t c2 = f.cmd2();
    if ((c1 & 0xF0) == 0x20 && c2 == 0x29) return ack();  // the playlist is cleared
    if (c1 == 0x41 && (c2 == 0x42 || c2 == 0x44)) return ack();
    if (c1 == 0x4F && c2 == 0x16) return ack();
    if ((c1 & 0xF0) == 0x00 && c2 == 0x02) return ack();
    if ((c1 & 0xF0) == 0x80 && c2 == 0x03) {
        core(machine, 0x20, 0x00);  // a skip to another clip stops on its first frame
        return ack();
    }
    if ((c1 & 0xF0) == 0xA0 && c2 == 0x01) return ack();
    if ((c1 & 0xF0) == 0xA0 && c2 == 0x15) {
        if (listed_ >= kClips.size()) {
            listed_ = 0;
            return Frame::make(0x80, 0x14);
        }
        return clipIdFrame(0x80, 0x14, kClips[listed_++]);
    }
    if (f.group() == 0xA) return nak();
    return std::nullopt;
}

Frame DialectServer::vdcp(Machine& machine, const Frame& f) {
    if (f.bytes[0] != kStx || f.length < 5) return vdcpByte(kVdcpNak, 2, 0x01);
    const unsigned type = (f.bytes[2] >> 4) & 0x7;
    const uint8_t cmd1 = f.bytes[2];
    const uint8_t code = f.bytes[3];
    const uint8_t answerCmd1 = static_cast<uint8_t>(0x30 | (cmd1 & 0x0F));
    const auto here = toTimecodeBytes(machine.transport().frame(), machine.rate());
    switch (type) {
        case 0:
            return vdcpByte(kVdcpAck);
        case 1: {
            // Stop, play and record move the transport as the core commands do.
            static constexpr uint8_t kCore[] = {0x00, 0x01, 0x02};
            if (code < 3) core(machine, 0x20, kCore[code]);
            return code <= 0x08 ? vdcpByte(kVdcpAck) : vdcpByte(kVdcpNak, 2, 0x01);
        }
        case 2:
            return vdcpByte(kVdcpAck);
        case 3:
            switch (code) {
                case 0x01:
                    return vdcpMessage(answerCmd1, 0x81, {0x01});
                case 0x05:
                    return vdcpMessage(answerCmd1, 0x85, {0x01, 0x04, 0x00});
                case 0x06:
                    return vdcpMessage(answerCmd1, 0x86,
                                       {0x01, here[0], here[1], here[2], here[3]});
                case 0x07:
                    return vdcpMessage(answerCmd1, 0x87,
                                       {0x01, 'C', 'L', 'I', 'P', '0', '0', '0', '1'});
                case 0x08:
                    return vdcpMessage(answerCmd1, 0x88, {'S', 'I', 'M', ':', 'V', 'D', 'C', 'P'});
                case 0x10:
                    return vdcpMessage(answerCmd1, 0x90, {0x00, 0x10, 0x03});
                case 0x11:
                    return vdcpMessage(answerCmd1, 0x91,
                                       {0x00, 0x02, 'C', 'L', 'I', 'P', '0', '0', '0', '1'});
                case 0x14:
                    return vdcpMessage(answerCmd1, 0x94, {0x00, 0x30, 0x00, 0x00});
                case 0x16:
                    return vdcpMessage(answerCmd1, 0x96, {0x01});
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return vdcpByte(kVdcpNak, 2, 0x01);
}

size_t messageLength(DialectServer::Kind kind, const std::vector<uint8_t>& partial) {
    if (kind != DialectServer::Kind::Vdcp || partial.empty() || partial[0] != kStx)
        return partial.empty() ? 1 : static_cast<size_t>(frameLength(partial[0]));
    if (partial.size() < 2) return 2;
    return static_cast<size_t>(partial[1]) + 3;
}

bool messageChecksumOk(DialectServer::Kind kind, const std::vector<uint8_t>& m) {
    if (m.empty()) return false;
    if (kind == DialectServer::Kind::Vdcp && m[0] == kStx && m.size() >= 3) {
        unsigned sum = 0;
        for (size_t i = 2; i < m.size(); ++i) sum += m[i];
        return (sum & 0xFF) == 0;
    }
    return checksum(m.data(), m.size() - 1) == m.back();
}

}  // namespace kt1::sim
