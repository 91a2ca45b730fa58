#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kt1 {

// Longest frame on the link: CMD-1, CMD-2, fifteen data bytes and the checksum.
inline constexpr int kMaxFrameLength = 18;

// Length of the frame that starts with this CMD-1, checksum included.
constexpr int frameLength(uint8_t cmd1) {
    return (cmd1 & 0x0F) + 3;
}

// Low eight bits of the sum of n bytes.
constexpr uint8_t checksum(const uint8_t* bytes, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

// Who sent a frame. Bit 0x10 of CMD-1 tells on a tape machine's link; a video server's
// dialect numbers some of its replies as commands and some commands as replies, and the
// link's dialect says so for each frame it turns.
enum class Sender : uint8_t { ByCmd1, Controller, Machine };

// One protocol message as it stood on the wire. Bytes past the length are zero, so a data
// byte the frame does not carry reads as 0.
struct Frame {
    std::array<uint8_t, kMaxFrameLength> bytes{};
    // Beside the bytes, in what would be padding: a frame stays 24 bytes to copy.
    Sender sender = Sender::ByCmd1;
    int length = 0;

    uint8_t cmd1() const { return bytes[0]; }
    uint8_t cmd2() const { return bytes[1]; }
    int group() const { return bytes[0] >> 4; }
    int dataCount() const { return length >= 3 ? length - 3 : 0; }
    bool isReply() const {
        return sender == Sender::ByCmd1 ? (bytes[0] & 0x10) != 0 : sender == Sender::Machine;
    }
    // Data byte i (0 = DATA-1); 0 when the frame does not carry it.
    uint8_t data(int i) const { return i >= 0 && i < dataCount() ? bytes[2 + i] : 0; }
    const uint8_t* begin() const { return bytes.data(); }
    const uint8_t* end() const { return bytes.data() + length; }

    // Builds a complete frame from CMD-1, CMD-2 and the data bytes CMD-1 promises;
    // the checksum is appended.
    static Frame make(uint8_t cmd1, uint8_t cmd2, std::initializer_list<uint8_t> data = {}) {
        Frame f;
        f.bytes[0] = cmd1;
        f.bytes[1] = cmd2;
        int n = 2;
        for (uint8_t b : data) {
            if (n >= 2 + (cmd1 & 0x0F)) break;
            f.bytes[static_cast<size_t>(n++)] = b;
        }
        n = 2 + (cmd1 & 0x0F);
        f.bytes[static_cast<size_t>(n)] = checksum(f.bytes.data(), static_cast<size_t>(n));
        f.length = n + 1;
        return f;
    }
};

static_assert(sizeof(Frame) == 24, "frames are copied on the hot path: keep them small");

// The table a frame enters: long frames (eight bytes or more), short replies, short commands.
enum class TableId { ShortCommands, LongMessages, ShortReplies };
inline TableId tableOf(const Frame& frame) {
    if (frame.length >= 8) return TableId::LongMessages;
    return frame.isReply() ? TableId::ShortReplies : TableId::ShortCommands;
}

}  // namespace kt1
