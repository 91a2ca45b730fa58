#include "tools/dump_printer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "engine/app/analyser.h"
#include "engine/app/json_writer.h"
#include "engine/base/hex.h"
#include "engine/health/line_health.h"
#include "engine/link/dispatch.h"
#include "engine/link/receive_ring.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/protocol/vdcp_names.h"
#include "engine/protocol/wall_clock.h"
#include "engine/session/session.h"
#include "engine/session/state_json.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/frame_counts.h"
#include "engine/tables/grid.h"

namespace kt1 {

void DumpHost::showMessage(const std::string& text) {
    ++messages;
    std::fprintf(stderr, "kt1dump: %s\n", text.c_str());
}

Output::Output(std::FILE* to) : to_(to), buffer_(std::make_unique<char[]>(kRoom)) {
    line_.reserve(1024);
}

void Output::endLine() {
    put(line_);
    line_.clear();
    endPut();
}

void Output::line(std::string_view text) {
    line_ += text;
    endLine();
}

void Output::putLong(std::string_view text) {
    write();
    if (text.size() <= kRoom) {
        std::memcpy(buffer_.get(), text.data(), text.size());
        used_ = text.size();
        return;
    }
    // Longer than the buffer (a state object of a large run): after it, in pieces.
    while (!text.empty()) {
        const size_t n = std::min(text.size(), kRoom);
        std::memcpy(buffer_.get(), text.data(), n);
        used_ = n;
        text.remove_prefix(n);
        if (!text.empty()) write();
    }
}

void Output::write() {
    if (error_.empty() && used_ > 0) {
        // The buffer goes straight to the file when the stream has one (after what the stream
        // holds already), rather than being copied through the stream's own buffer first.
        const int fd = fileno(to_);
        if (fd < 0 || std::fflush(to_) != 0) {
            if (std::fwrite(buffer_.get(), 1, used_, to_) != used_) fail();
        } else {
            const char* at = buffer_.get();
            size_t left = used_;
            while (left > 0) {
                const ssize_t n = ::write(fd, at, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    fail();
                    break;
                }
                at += n;
                left -= static_cast<size_t>(n);
            }
        }
    }
    used_ = 0;
}

void Output::flush() {
    write();
    if (error_.empty() && std::fflush(to_) != 0) fail();
}

void Output::fail() {
    error_ = std::string("cannot write the output: ") + std::strerror(errno);
}

Printer::Printer(const Session& session, Output& out, bool json)
    : session_(session), out_(out), json_(json) {
    kindNames_.reserve(64);
}

void Printer::traceLineAdded(std::string_view line) {
    if (json_ || ended_) return;
    out_.line(line);
}

void Printer::frameHandled(const FrameEvent& event) {
    nameKind(event.frame, event.decodedName);
    if (json_) {
        const size_t most = jsonBound(event);
        if (most <= Output::kLongestWritten) {
            out_.putWritten(most, [&](char* to) { return writeJsonFrame(event, to); });
        } else {
            std::string& text = out_.text();
            text.resize(most);
            text.resize(static_cast<size_t>(writeJsonFrame(event, text.data()) - text.data()));
            out_.put(text);
            text.clear();
        }
        out_.endPut();
        return;
    }
    if (event.first.msOfDay != secondsMs_) {
        advanceSecondsStamp(secondsMs_, event.first.msOfDay, seconds_);
        secondsMs_ = event.first.msOfDay;
    }
    out_.putWritten(kLongestStampedLine + 1,
                    [&](char* to) { return writeStampedFrameLine(event.frame, seconds_, to); });
    out_.put("  ");
    out_.put(event.decodedName);
    out_.endPut();
}

namespace {

// Writes into room its caller has made sure of.
class Cursor {
  public:
    explicit Cursor(char* at) : p_(at) {}
    char* end() const { return p_; }
    // Literal text, its length known where it is written.
    template <size_t N>
    void lit(const char (&text)[N]) {
        std::memcpy(p_, text, N - 1);
        p_ += N - 1;
    }
    void put(std::string_view text) {
        copyShort(p_, text.data(), text.size());
        p_ += text.size();
    }
    void ch(char c) { *p_++ = c; }
    void number(int64_t n) {
        if (n >= 0 && n < 100) {
            small(static_cast<int>(n));
            return;
        }
        p_ = std::to_chars(p_, p_ + kLongestNumber, n).ptr;
    }
    // 0 to 99: a status byte's address, a bit, frames per second.
    void small(int n) {
        if (n >= 10) *p_++ = static_cast<char>('0' + n / 10);
        *p_++ = static_cast<char>('0' + n % 10);
    }
    void string(std::string_view text) { p_ = writeJsonString(text, p_); }
    void hex2(uint8_t b) {
        std::memcpy(p_, kHex.digits[b].data(), 2);
        p_ += 2;
    }
    void frameLine(const Frame& frame) { p_ = writeFrameLine(frame, p_); }
    void timecode(const Frame& f, bool drop) {
        p_ = writeTimecode(f.data(0), f.data(1), f.data(2), f.data(3), drop, p_);
    }
    // Three characters of a table of constants.
    void three(const std::array<char, 3>& text) {
        p_[0] = text[0];
        p_[1] = text[1];
        p_[2] = text[2];
        p_ += 3;
    }
    void millisOrNull(int64_t micros, std::string& scratch) {
        if (micros == kNoStamp || micros == kUnknownUncertainty) {
            lit("null");
            return;
        }
        scratch.clear();
        appendMillis(scratch, micros);
        put(scratch);
    }
    void timeMember(const ByteTime& t, EpochSecondsText& cache) {
        if (t.epochMicros == kNoStamp) {
            lit("null");
            return;
        }
        constexpr int64_t kMicrosPerSecond = 1000000;
        if (t.epochMicros < kMicrosPerSecond) {
            number(t.epochMicros);
            return;
        }
        const int64_t seconds = t.epochMicros / kMicrosPerSecond;
        const auto micros = static_cast<int>(t.epochMicros - seconds * kMicrosPerSecond);
        if (seconds != cache.seconds) {
            cache.length = static_cast<size_t>(
                std::to_chars(cache.digits, cache.digits + sizeof cache.digits, seconds).ptr -
                cache.digits);
            cache.seconds = seconds;
        }
        std::memcpy(p_, cache.digits, cache.length);
        p_ += cache.length;
        pair(micros / 10000);
        pair(micros / 100 % 100);
        pair(micros % 100);
    }
    // 00 to 99, always two digits.
    void pair(int n) {
        p_[0] = static_cast<char>('0' + n / 10);
        p_[1] = static_cast<char>('0' + n % 10);
        p_ += 2;
    }

    static constexpr size_t kLongestNumber = 20;

  private:
    char* p_;
};

// Every status bit's name by address and bit: the addresses a reply can reach are its
// request's start (up to 15) and then up to 15 bytes.
constexpr int kStatusAddresses = 32;
struct StatusBitNames {
    std::array<std::array<std::string_view, 8>, kStatusAddresses> names{};
    size_t longest = 0;
    StatusBitNames() {
        for (int address = 0; address < kStatusAddresses; ++address) {
            for (int bit = 0; bit < 8; ++bit) {
                const std::string_view name =
                    statusBitName(address, static_cast<uint8_t>(1u << bit));
                names[static_cast<size_t>(address)][static_cast<size_t>(bit)] = name;
                longest = std::max(longest, name.size());
            }
        }
    }
    std::string_view of(int address, int bit) const {
        return address < kStatusAddresses
                   ? names[static_cast<size_t>(address)][static_cast<size_t>(bit)]
                   : statusBitName(address, static_cast<uint8_t>(1u << bit));
    }
};
const StatusBitNames& statusBitNames() {
    static const StatusBitNames names;
    return names;
}

// The most a frame object's members take besides its name, its decoded name again (a device)
// and a status's bytes: the keys, the frame's line, five numbers, two times in milliseconds,
// the time of day, a timecode.
constexpr size_t kJsonFrameFixed = 600;

// A frame's or a VDCP message's number, direction and times.
void writeEventMembers(Cursor& c, uint64_t number, FrameDirection direction, const ByteTime& first,
                       const ByteTime& last, EpochSecondsText& epoch) {
    c.lit(", \"number\": ");
    c.number(static_cast<int64_t>(number));
    if (direction == FrameDirection::Reply) {
        c.lit(", \"direction\": \"reply\"");
    } else {
        c.lit(", \"direction\": \"command\"");
    }
    c.lit(", \"first_us\": ");
    c.timeMember(first, epoch);
    c.lit(", \"last_us\": ");
    c.timeMember(last, epoch);
}

// What the exchange a reply closes says of it: a 9-pin reply's and a VDCP answer's alike.
void writeExchangeMembers(Cursor& c, const Exchange& x, std::string& scratch) {
    c.lit(", \"reply_ms\": ");
    c.millisOrNull(x.replyMicros, scratch);
    c.lit(", \"uncertainty_ms\": ");
    c.millisOrNull(x.replyMicros == kNoStamp ? kNoStamp : x.uncertaintyMicros, scratch);
    c.lit(", \"late\": ");
    if (x.replyMicros == kNoStamp || !x.judged) {
        c.lit("null");
    } else if (x.late) {
        c.lit("true");
    } else {
        c.lit("false");
    }
    c.lit(", \"answers\": ");
    c.number(static_cast<int64_t>(x.commandNumber));
}

}  // namespace

size_t Printer::jsonBound(const FrameEvent& event) const {
    size_t most = kJsonFrameFixed + 2 * jsonStringBound(event.decodedName.size());
    if (routeOf(event.frame) == Route::Status) {
        // {"byte": N, "bits": [...]} with its comma, each bit's name with its own.
        const size_t bit = std::max<size_t>(jsonStringBound(statusBitNames().longest), 7) + 2;
        most +=
            static_cast<size_t>(event.frame.dataCount()) * (Cursor::kLongestNumber + 24 + 8 * bit);
    }
    return most;
}

char* Printer::writeJsonFrame(const FrameEvent& event, char* to) {
    Cursor c(to);
    // A frame's line is hexadecimal digits and blanks: nothing in it needs escaping.
    c.lit("{\"frame\": \"");
    c.frameLine(event.frame);
    c.lit("\", \"table\": \"");
    c.put(tableName(event.table));
    c.lit("\", \"name\": ");
    c.string(event.decodedName);
    writeEventMembers(c, event.number, event.direction, event.first, event.last, epoch_);
    // The time of day is made once a second; its milliseconds come from a table.
    const int64_t ms = event.first.msOfDay;
    if (ms != timeMs_) {
        if (!(ms >= 0 && timeMs_ >= 0 && ms / 1000 == timeMs_ / 1000 && timeText_.size() == 12)) {
            timeText_.clear();
            if (ms != kNoStamp) formatTimeOfDay(TimeOfDay::fromMs(ms), timeText_);
        }
        timeMs_ = ms;
    }
    c.lit(", \"time\": \"");
    if (ms >= 0 && timeText_.size() == 12) {
        c.put(std::string_view(timeText_).substr(0, 9));
        c.three(kMillisTexts.texts[static_cast<size_t>(ms % 1000)]);
    } else {
        c.put(timeText_);
    }
    c.ch('"');
    if (const Exchange* x = event.exchange) writeExchangeMembers(c, *x, scratch_);
    char* end = c.end();
    if (event.direction == FrameDirection::Reply) end = writeDecoded(event, end);
    *end++ = '}';
    return end;
}

char* Printer::writeDecoded(const FrameEvent& event, char* to) {
    Cursor c(to);
    const Frame& f = event.frame;
    if (f.group() == group::kSystemReply && f.cmd2() == cmd2::kDeviceType && f.dataCount() >= 2) {
        std::string_view name = event.decodedName;
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        c.lit(", \"device\": {\"name\": ");
        c.string(name);
        c.lit(", \"code\": \"");
        c.hex2(f.data(0));
        c.hex2(f.data(1));
        c.lit("\"}");
        return c.end();
    }
    const Route route = routeOf(f);
    if (route == Route::Position && f.group() == group::kSenseReturn &&
        f.cmd2() != cmd2::kXmcPositionStatus && f.dataCount() >= 4) {
        const bool drop = (f.data(0) & kDropFrameBit) != 0;
        const double rate = session_.analyser().health().continuity().framesPerSecond();
        const int base = drop || rate > 27 ? 30 : rate > 0 && rate < 24.5 ? 24 : 25;
        c.lit(", \"timecode\": {\"text\": \"");
        c.timecode(f, drop);
        c.lit("\", \"frames\": ");
        const int64_t n =
            TimecodeContinuity::frameNumber(f.data(0), f.data(1), f.data(2), f.data(3), base, drop);
        if (n < 0) {
            c.lit("null");
        } else {
            c.number(n);
        }
        c.lit(", \"fps\": ");
        c.number(base);
        if (drop) {
            c.lit(", \"drop_frame\": true}");
        } else {
            c.lit(", \"drop_frame\": false}");
        }
        return c.end();
    }
    if (route == Route::Status) {
        // The reply's bytes begin at the address its request asked for.
        const Exchange* x = event.exchange;
        const int start = x && x->request.detail == Request::Detail::Range ? x->request.start : 0;
        const StatusBitNames& names = statusBitNames();
        c.lit(", \"status\": [");
        for (int i = 0; i < f.dataCount(); ++i) {
            const int address = start + i;
            if (i > 0) c.lit(", ");
            c.lit("{\"byte\": ");
            c.number(address);
            c.lit(", \"bits\": [");
            bool firstBit = true;
            for (int bit = 0; bit < 8; ++bit) {
                if (!(f.data(i) & (1u << bit))) continue;
                if (!firstBit) c.lit(", ");
                firstBit = false;
                const std::string_view name = names.of(address, bit);
                if (name.empty()) {
                    c.lit("\"bit ");
                    c.number(bit);
                    c.ch('"');
                } else {
                    c.string(name);
                }
            }
            c.lit("]}");
        }
        c.ch(']');
    }
    return c.end();
}

void Printer::byteSkipped(uint8_t byte, const ByteTime&) {
    if (ended_ || !json_) return;
    std::string& to = out_.text();
    to += "{\"skipped\": \"";
    appendHex2(to, byte);
    to += "\"}";
    out_.endLine();
}

void Printer::vdcpMessage(const VdcpEvent& m) {
    // The text output has its trace line.
    if (ended_ || !json_) return;
    scratch_.clear();
    appendVdcpLine(m.bytes, m.n, scratch_);
    std::string time;  // HH:MM:SS.mmm, short enough to stay in the string itself
    if (m.first.msOfDay != kNoStamp) formatTimeOfDay(TimeOfDay::fromMs(m.first.msOfDay), time);
    const size_t most =
        kJsonFrameFixed + jsonStringBound(scratch_.size()) + jsonStringBound(m.name.size());
    out_.putWritten(most, [&](char* to) {
        Cursor c(to);
        c.lit("{\"vdcp\": ");
        c.string(scratch_);
        c.lit(", \"name\": ");
        c.string(m.name);
        writeEventMembers(c, m.number, m.direction, m.first, m.last, epoch_);
        c.lit(", \"time\": \"");
        c.put(time);
        c.ch('"');
        if (const Exchange* x = m.exchange) writeExchangeMembers(c, *x, scratch_);
        c.ch('}');
        return c.end();
    });
    out_.endPut();
}

void Printer::inputEnded() {
    if (ended_) return;
    const ReceiveRing& ring = session_.analyser().receiveRing();
    const int n = ring.unread();
    ended_ = true;
    pending_ = static_cast<uint64_t>(n);
    skippedAtEnd_ = session_.analyser().counts().skippedBytes();
    if (n == 0) return;
    std::string bytes;
    for (int i = 0; i < n; ++i) {
        if (i) bytes += ' ';
        appendHex2(bytes, ring.at(i));
    }
    out_.line((json_ ? "{\"pending\": \"" + bytes + "\"}" : "pending: " + bytes));
}

std::string Printer::stateWithTotals() const {
    std::string s = stateJson(session_);
    s.pop_back();
    s += ",\"totals\":";
    appendTotals(s);
    s += '}';
    return s;
}

void Printer::nameKind(const Frame& frame, std::string_view name) {
    // The analyser has counted the frame already, so its kind has a place there.
    const size_t at = session_.analyser().counts().placeOf(
        static_cast<size_t>(frame.group() * 256 + frame.cmd2()));
    if (at >= kindNames_.size()) kindNames_.resize(at + 1);
    std::string& shown = kindNames_[at];
    if (!sameText(shown, name)) shown.assign(name);
}

void Printer::appendTotals(std::string& out) const {
    const Analyser& a = session_.analyser();
    const FrameCounts& counts = a.counts();
    out +=
        "{\"frames\":{\"short_commands\":" + std::to_string(counts.frames(TableId::ShortCommands)) +
        ",\"long_messages\":" + std::to_string(counts.frames(TableId::LongMessages)) +
        ",\"short_replies\":" + std::to_string(counts.frames(TableId::ShortReplies)) +
        "},\"kinds\":[";
    // By group and CMD-2.
    std::vector<size_t> order(counts.kinds().size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return counts.kinds()[x].kind < counts.kinds()[y].kind; });
    bool first = true;
    for (const size_t i : order) {
        const FrameCounts::Kind& kind = counts.kinds()[i];
        if (!first) out += ',';
        first = false;
        out += "{\"group\":\"";
        out += hexDigit(kind.kind >> 8);
        out += "\",\"cmd2\":\"";
        appendHex2(out, static_cast<uint8_t>(kind.kind & 0xFF));
        out += "\",\"name\":";
        appendJsonString(out, i < kindNames_.size() ? kindNames_[i] : std::string());
        out += ",\"frames\":" + std::to_string(kind.frames) + "}";
    }
    const uint64_t skipped = ended_ ? skippedAtEnd_ : counts.skippedBytes();
    out += "],\"skipped_bytes\":" + std::to_string(skipped) +
           ",\"pending_bytes\":" + std::to_string(pending_) +
           ",\"no_reply\":" + std::to_string(a.tables().noReplyTotal()) + "}";
}

}  // namespace kt1
