#include "engine/capture/pcapng.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "engine/files/own_file.h"

namespace kt1 {
namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 0x00000001;
constexpr uint32_t kSimplePacket = 0x00000003;
constexpr uint32_t kEnhancedPacket = 0x00000006;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint32_t kByteOrderSwapped = 0x4D3C2B1A;

constexpr uint16_t kOptEnd = 0;
constexpr uint16_t kOptComment = 1;
constexpr uint16_t kShbUserAppl = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfDescription = 3;
constexpr uint16_t kIfTsresol = 9;
constexpr uint16_t kEpbFlags = 2;

// Link-layer errors of the flags word: a skipped block is bytes that failed the frame test.
constexpr uint32_t kFlagChecksumError = 1u << 24;

// Blocks larger than this are taken as damage rather than data: a read of the link is a few
// hundred bytes.
constexpr uint32_t kMaxBlock = 16u << 20;
// A block's body is read in steps of this size where the input's size is not known (a pipe), so
// that memory follows the bytes that arrive, not the length a block claims.
constexpr size_t kReadStep = 64u << 10;

constexpr std::string_view kLinkComment = "link: ";
constexpr std::string_view kSkippedComment = "skipped bytes";

size_t padded(size_t n) {
    return (n + 3) & ~size_t{3};
}

// What is left to read of a regular file; nothing for a pipe, a device or a stream in memory.
std::optional<uint64_t> bytesLeftIn(std::FILE* f) {
    struct stat st {};
    const int fd = fileno(f);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const long at = std::ftell(f);
    if (at < 0) return std::nullopt;
    return st.st_size > at ? static_cast<uint64_t>(st.st_size - at) : 0;
}

}  // namespace

void PcapngEncoder::put16(std::vector<uint8_t>& out, uint16_t v) const {
    if (order_ == ByteOrder::Little) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    } else {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
}

void PcapngEncoder::put32(std::vector<uint8_t>& out, uint32_t v) const {
    if (order_ == ByteOrder::Little) {
        put16(out, static_cast<uint16_t>(v));
        put16(out, static_cast<uint16_t>(v >> 16));
    } else {
        put16(out, static_cast<uint16_t>(v >> 16));
        put16(out, static_cast<uint16_t>(v));
    }
}

void PcapngEncoder::option(std::vector<uint8_t>& out, uint16_t code, const void* value,
                           size_t n) const {
    put16(out, code);
    put16(out, static_cast<uint16_t>(n));
    const auto* p = static_cast<const uint8_t*>(value);
    out.insert(out.end(), p, p + n);
    out.resize(out.size() + padded(n) - n, 0);
}

// Patches the block's length at its start and repeats it at its end.
void PcapngEncoder::endBlock(std::vector<uint8_t>& out, size_t start) const {
    const auto total = static_cast<uint32_t>(out.size() - start + 4);
    std::vector<uint8_t> length;
    put32(length, total);
    std::memcpy(out.data() + start + 4, length.data(), 4);
    out.insert(out.end(), length.begin(), length.end());
}

void PcapngEncoder::section(std::vector<uint8_t>& out, std::string_view linkName,
                            bool frames) const {
    size_t start = out.size();
    put32(out, kSectionHeader);
    put32(out, 0);
    put32(out, kByteOrderMagic);
    put16(out, 1);  // version 1.0
    put16(out, 0);
    put32(out, 0xFFFFFFFF);  // section length not given
    put32(out, 0xFFFFFFFF);
    const std::string comment = std::string(kLinkComment) + std::string(linkName);
    option(out, kOptComment, comment.data(), comment.size());
    static constexpr std::string_view kProgram = "kt1";
    option(out, kShbUserAppl, kProgram.data(), kProgram.size());
    option(out, kOptEnd, nullptr, 0);
    endBlock(out, start);

    const auto describe = [&](uint16_t linkType, std::string_view description) {
        const size_t at = out.size();
        put32(out, kInterfaceDescription);
        put32(out, 0);
        put16(out, linkType);
        put16(out, 0);
        put32(out, 0);  // no snapshot limit
        if (!linkName.empty()) option(out, kIfName, linkName.data(), linkName.size());
        option(out, kIfDescription, description.data(), description.size());
        const uint8_t microseconds = 6;
        option(out, kIfTsresol, &microseconds, 1);
        option(out, kOptEnd, nullptr, 0);
        endBlock(out, at);
    };
    // The dissector shows a recording's reads as reads where the frames are there as well.
    describe(kLinkType9Pin, frames ? "9-pin link bytes, frames beside" : "9-pin link bytes");
    if (frames) describe(kLinkType9PinFrames, "9-pin frames");
}

void PcapngEncoder::packet(std::vector<uint8_t>& out, int64_t timeUs, const uint8_t* bytes,
                           size_t n, Direction direction, bool skipped, std::string_view comment,
                           uint32_t interfaceId) const {
    const size_t start = out.size();
    const auto t = static_cast<uint64_t>(timeUs);
    put32(out, kEnhancedPacket);
    put32(out, 0);
    put32(out, interfaceId);
    put32(out, static_cast<uint32_t>(t >> 32));
    put32(out, static_cast<uint32_t>(t));
    put32(out, static_cast<uint32_t>(n));
    put32(out, static_cast<uint32_t>(n));
    out.insert(out.end(), bytes, bytes + n);
    out.resize(out.size() + padded(n) - n, 0);
    const uint32_t flags =
        static_cast<uint32_t>(direction) | (skipped ? kFlagChecksumError : uint32_t{0});
    if (flags != 0) {
        std::vector<uint8_t> value;
        put32(value, flags);
        option(out, kEpbFlags, value.data(), value.size());
    }
    if (skipped) comment = kSkippedComment;
    if (!comment.empty()) option(out, kOptComment, comment.data(), comment.size());
    if (flags != 0 || !comment.empty()) option(out, kOptEnd, nullptr, 0);
    endBlock(out, start);
}

bool CaptureWriter::open(const std::string& path, std::string_view linkName, std::string& error,
                         bool frames) {
    close();
    failed_ = false;
    errorNumber_ = 0;
    // A capture goes where the user names it, a link or /dev/stdout included. Opened without
    // waiting: a FIFO nobody reads is refused at once rather than holding the program.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            const int reason = errno;
            ::close(fd);
            errno = reason;
        }
    }
    if (!file_) {
        error = "cannot write " + path + ": " + fileErrorReason(errno);
        return false;
    }
    path_ = path;
    size_ = 0;
    block_.clear();
    encoder_.section(block_, linkName, frames);
    put(block_);
    return true;
}

void CaptureWriter::fail() {
    if (!failed_) errorNumber_ = errno;
    failed_ = true;
}

std::string CaptureWriter::failureReason() const {
    return failed_ ? fileErrorReason(errorNumber_ ? errorNumber_ : EIO) : std::string();
}

void CaptureWriter::put(const std::vector<uint8_t>& block) {
    if (failed_) return;  // the file is cut short: nothing more goes after the gap
    if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) fail();
    size_ += block.size();
}

void CaptureWriter::write(int64_t timeUs, const uint8_t* bytes, size_t n, Direction direction,
                          bool skipped, std::string_view comment) {
    if (!file_) return;
    block_.clear();
    encoder_.packet(block_, timeUs, bytes, n, direction, skipped, comment);
    put(block_);
}

void CaptureWriter::writeFrame(const CaptureBlock& b) {
    if (!file_) return;
    block_.clear();
    encoder_.packet(block_, b.timeUs, b.bytes.data(), b.bytes.size(), b.direction, b.skipped,
                    b.comment, kFramesInterface);
    put(block_);
}

bool CaptureWriter::flush() {
    if (file_ && !failed_ && std::fflush(file_) != 0) fail();
    return !failed_;
}

void CaptureWriter::close() {
    if (!file_) return;
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
}

CaptureReader::CaptureReader(std::FILE* in) : in_(in) {
    uint8_t head[4];
    const size_t n = fill(head, 4);
    if (n == 4 && get32(head) == kSectionHeader) {
        format_ = Format::Pcapng;
        pending_.assign(head, head + 4);
    } else {
        pending_.assign(head, head + n);
    }
}

size_t CaptureReader::fill(uint8_t* to, size_t n) {
    size_t got = 0;
    const size_t fromPending = std::min(n, pending_.size());
    if (fromPending) {
        std::memcpy(to, pending_.data(), fromPending);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(fromPending));
        got = fromPending;
    }
    while (got < n) {
        const size_t r = std::fread(to + got, 1, n - got, in_);
        if (r == 0) break;
        got += r;
    }
    if (got < n && std::ferror(in_) && readError_.empty()) {
        readError_ = std::strerror(errno);
        error_ = "read error: " + readError_;
    }
    return got;
}

uint16_t CaptureReader::get16(const uint8_t* p) const {
    const auto v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return swap_ ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

uint32_t CaptureReader::get32(const uint8_t* p) const {
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return swap_ ? __builtin_bswap32(v) : v;
}

bool CaptureReader::next(CaptureBlock& block) {
    if (done_) return false;
    block = CaptureBlock{};
    if (format_ == Format::Raw) {
        block.bytes.resize(65536);
        const size_t n = fill(block.bytes.data(), block.bytes.size());
        block.bytes.resize(n);
        if (n == 0) done_ = true;
        return n > 0;
    }
    for (;;) {
        bool gotPacket = false;
        if (!readPcapngBlock(block, gotPacket)) {
            done_ = true;
            return false;
        }
        if (gotPacket) return true;
    }
}

bool CaptureReader::readPcapngBlock(CaptureBlock& block, bool& gotPacket) {
    uint8_t head[12];
    const size_t n = fill(head, 8);
    if (n == 0) return false;
    if (n < 8) {
        truncated_ = true;
        return false;
    }
    uint32_t type = get32(head);
    if (type == kSectionHeader) {
        // The byte order of each section is told by its magic number.
        if (fill(head + 8, 4) < 4) {
            truncated_ = true;
            return false;
        }
        const uint32_t magic = static_cast<uint32_t>(head[8]) | (head[9] << 8) | (head[10] << 16) |
                               (static_cast<uint32_t>(head[11]) << 24);
        if (magic == kByteOrderMagic) {
            swap_ = false;
        } else if (magic == kByteOrderSwapped) {
            swap_ = true;
        } else {
            error_ = "not a pcapng section: unknown byte-order mark";
            return false;
        }
    }
    const uint32_t total = get32(head + 4);
    const size_t headSize = type == kSectionHeader ? 12 : 8;
    if (total < 12 + (headSize - 8) || total % 4 != 0 || total > kMaxBlock) {
        error_ = "damaged pcapng block (length " + std::to_string(total) + ")";
        return false;
    }
    // The body is what lies between the length and the trailing length. A block that claims
    // more than the file holds is cut short: found before anything is allocated for it (a block
    // within one step costs no more than the step, and no look at the file's size).
    const size_t bodySize = total - 12;
    body_.assign(head + 8, head + headSize);
    if (bodySize > kReadStep) {
        const std::optional<uint64_t> left = bytesLeftIn(in_);
        if (left && *left + pending_.size() < bodySize - body_.size() + 4) {
            truncated_ = true;
            return false;
        }
    }
    while (body_.size() < bodySize) {
        const size_t at = body_.size();
        const size_t step = std::min(bodySize - at, kReadStep);
        body_.resize(at + step);
        if (fill(body_.data() + at, step) < step) {
            truncated_ = true;
            return false;
        }
    }
    uint8_t tail[4];
    if (fill(tail, 4) < 4) {
        truncated_ = true;
        return false;
    }
    if (get32(tail) != total) {
        error_ = "damaged pcapng block (lengths differ)";
        return false;
    }
    switch (type) {
        case kSectionHeader:
            readSection(body_);
            break;
        case kInterfaceDescription:
            readInterface(body_);
            break;
        case kEnhancedPacket:
        case kSimplePacket:
            gotPacket = readPacket(body_, type == kEnhancedPacket, block);
            break;
        default:
            break;  // statistics, name resolution, custom blocks: nothing of the link's bytes
    }
    return error_.empty();
}

// Walks the options that start at `at`, calling f(code, value, length) for each.
template <typename F>
void CaptureReader::eachOption(const std::vector<uint8_t>& body, size_t at, F f) const {
    while (at + 4 <= body.size()) {
        const uint16_t code = get16(body.data() + at);
        const uint16_t length = get16(body.data() + at + 2);
        at += 4;
        if (code == 0 || at + length > body.size()) return;
        f(code, body.data() + at, length);
        at += padded(length);
    }
}

void CaptureReader::readSection(const std::vector<uint8_t>& body) {
    interfaces_.clear();  // interfaces are numbered per section
    // Body: magic, version (2 + 2), section length (8), options.
    eachOption(body, 16, [&](uint16_t code, const uint8_t* value, uint16_t length) {
        const std::string_view text(reinterpret_cast<const char*>(value), length);
        if (code == kOptComment && text.starts_with(kLinkComment)) {
            linkName_.assign(text.substr(kLinkComment.size()));
        }
    });
}

void CaptureReader::readInterface(const std::vector<uint8_t>& body) {
    Interface i;
    if (body.size() >= 8) {
        i.linkType = get16(body.data());
        eachOption(body, 8, [&](uint16_t code, const uint8_t* value, uint16_t length) {
            if (code == kIfName && linkName_.empty()) {
                linkName_.assign(reinterpret_cast<const char*>(value), length);
            } else if (code == kIfTsresol && length >= 1) {
                const uint8_t r = value[0];
                const unsigned exponent = r & 0x7F;
                uint64_t units = 1;
                for (unsigned k = 0; k < exponent && units < (1ULL << 60); ++k) {
                    units *= (r & 0x80) ? 2 : 10;
                }
                i.unitsPerSecond = units;
            }
        });
    }
    interfaces_.push_back(i);
}

bool CaptureReader::readPacket(const std::vector<uint8_t>& body, bool enhanced,
                               CaptureBlock& block) {
    // A simple packet block belongs to the section's first interface and has no time.
    const size_t fixed = enhanced ? 20 : 4;
    if (body.size() < fixed) {
        ++unreadable_;
        return false;
    }
    const uint32_t id = enhanced ? get32(body.data()) : 0;
    const size_t captured = enhanced ? get32(body.data() + 12) : get32(body.data());
    if (id >= interfaces_.size() || captured > body.size() - fixed) {
        ++unreadable_;
        return false;
    }
    const Interface& i = interfaces_[id];
    if (i.linkType == kLinkType9PinFrames) return false;  // the reads carry the same bytes
    if (i.linkType != kLinkType9Pin) {
        ++foreign_;
        return false;
    }
    const uint8_t* data = body.data() + fixed;
    block.bytes.assign(data, data + captured);
    if (!enhanced) return true;
    const uint64_t units =
        (static_cast<uint64_t>(get32(body.data() + 4)) << 32) | get32(body.data() + 8);
    block.hasTime = true;
    // A damaged or forged time is held to a few centuries after 1970, so that differences of
    // two block times (reply times, pauses) stay far inside 64 bits.
    constexpr uint64_t kLatestUs = uint64_t{1} << 53;
    const uint64_t seconds = units / i.unitsPerSecond;
    const uint64_t rest = units % i.unitsPerSecond;
    if (seconds >= kLatestUs / 1000000) {
        block.timeUs = static_cast<int64_t>(kLatestUs);
    } else {
        block.timeUs = static_cast<int64_t>(
            seconds * 1000000 + static_cast<uint64_t>(static_cast<double>(rest) * 1e6 /
                                                      static_cast<double>(i.unitsPerSecond)));
    }
    eachOption(body, fixed + padded(captured),
               [&](uint16_t code, const uint8_t* value, uint16_t length) {
                   if (code == kEpbFlags && length == 4) {
                       const uint32_t flags = get32(value);
                       if ((flags & 3) != 3) block.direction = static_cast<Direction>(flags & 3);
                       block.skipped = (flags & kFlagChecksumError) != 0;
                   }
               });
    return true;
}

int64_t localMsOfDay(int64_t timeUs) {
    const int64_t ms = timeUs / 1000;
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ms % 1000;
}

}  // namespace kt1
