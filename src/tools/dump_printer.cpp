#include "tools/dump_printer.h"

#include "engine/protocol/vdcp_names.h"

#include <unistd.h>

#include <algorithm>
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
        appendJsonFrame(event, out_.text());
        out_.endLine();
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

void appendNumber(std::string& out, int64_t n) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    out.append(text, static_cast<size_t>(end - text));
}

void appendTimeMember(std::string& out, std::string_view key, const ByteTime& t) {
    out += key;
    if (t.epochMicros == kNoStamp) {
        out += "null";
    } else {
        appendNumber(out, t.epochMicros);
    }
}

void appendMillisOrNull(std::string& out, int64_t micros) {
    if (micros == kNoStamp || micros == kUnknownUncertainty) {
        out += "null";
    } else {
        appendMillis(out, micros);
    }
}

// What the exchange a reply closes says of it: a 9-pin reply's and a VDCP answer's alike.
void appendExchangeMembers(const Exchange& x, std::string& text) {
    text += ", \"reply_ms\": ";
    appendMillisOrNull(text, x.replyMicros);
    text += ", \"uncertainty_ms\": ";
    appendMillisOrNull(text, x.replyMicros == kNoStamp ? kNoStamp : x.uncertaintyMicros);
    text += ", \"late\": ";
    text += x.replyMicros == kNoStamp || !x.judged ? "null" : x.late ? "true" : "false";
    text += ", \"answers\": ";
    appendNumber(text, static_cast<int64_t>(x.commandNumber));
}

}  // namespace

void Printer::appendJsonFrame(const FrameEvent& event, std::string& text) {
    // A frame's line is hexadecimal digits and blanks: nothing in it needs escaping.
    text += "{\"frame\": \"";
    appendFrameLine(event.frame, text);
    text += "\", \"table\": \"";
    text += tableName(event.table);
    text += "\", \"name\": ";
    appendJsonString(text, event.decodedName);
    text += ", \"number\": ";
    appendNumber(text, static_cast<int64_t>(event.number));
    text += event.direction == FrameDirection::Reply ? ", \"direction\": \"reply\""
                                                     : ", \"direction\": \"command\"";
    appendTimeMember(text, ", \"first_us\": ", event.first);
    appendTimeMember(text, ", \"last_us\": ", event.last);
    const int64_t ms = event.first.msOfDay;
    if (ms != timeMs_) {
        if (ms >= 0 && timeMs_ >= 0 && ms / 1000 == timeMs_ / 1000 && timeText_.size() == 12) {
            // Within one second only the milliseconds change.
            const int m = static_cast<int>(ms % 1000);
            timeText_[9] = static_cast<char>('0' + m / 100);
            timeText_[10] = static_cast<char>('0' + m / 10 % 10);
            timeText_[11] = static_cast<char>('0' + m % 10);
        } else {
            timeText_.clear();
            if (ms != kNoStamp) formatTimeOfDay(TimeOfDay::fromMs(ms), timeText_);
        }
        timeMs_ = ms;
    }
    text += ", \"time\": \"";
    text += timeText_;
    text += '"';
    if (const Exchange* x = event.exchange) appendExchangeMembers(*x, text);
    if (event.direction == FrameDirection::Reply) appendDecoded(event, text);
    text += '}';
}

void Printer::appendDecoded(const FrameEvent& event, std::string& text) {
    const Frame& f = event.frame;
    if (f.group() == group::kSystemReply && f.cmd2() == cmd2::kDeviceType && f.dataCount() >= 2) {
        std::string_view name = event.decodedName;
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        text += ", \"device\": {\"name\": ";
        appendJsonString(text, name);
        text += ", \"code\": \"";
        appendHex2(text, f.data(0));
        appendHex2(text, f.data(1));
        text += "\"}";
        return;
    }
    if (routeOf(f) == Route::Position && f.group() == group::kSenseReturn &&
        f.cmd2() != cmd2::kXmcPositionStatus && f.dataCount() >= 4) {
        const bool drop = (f.data(0) & kDropFrameBit) != 0;
        const double rate = session_.analyser().health().continuity().framesPerSecond();
        const int base = drop || rate > 27 ? 30 : rate > 0 && rate < 24.5 ? 24 : 25;
        text += ", \"timecode\": {\"text\": \"";
        sony2string(f.data(0), f.data(1), f.data(2), f.data(3), drop, text);
        text += "\", \"frames\": ";
        const int64_t n =
            TimecodeContinuity::frameNumber(f.data(0), f.data(1), f.data(2), f.data(3), base, drop);
        if (n < 0) {
            text += "null";
        } else {
            appendNumber(text, n);
        }
        text += ", \"fps\": ";
        appendNumber(text, base);
        text += drop ? ", \"drop_frame\": true}" : ", \"drop_frame\": false}";
        return;
    }
    if (routeOf(f) == Route::Status) {
        // The reply's bytes begin at the address its request asked for.
        const Exchange* x = event.exchange;
        const int start = x && x->request.detail == Request::Detail::Range ? x->request.start : 0;
        text += ", \"status\": [";
        bool firstByte = true;
        for (int i = 0; i < f.dataCount(); ++i) {
            const int address = start + i;
            if (!firstByte) text += ", ";
            firstByte = false;
            text += "{\"byte\": ";
            appendNumber(text, address);
            text += ", \"bits\": [";
            bool firstBit = true;
            for (int bit = 0; bit < 8; ++bit) {
                const uint8_t mask = static_cast<uint8_t>(1u << bit);
                if (!(f.data(i) & mask)) continue;
                std::string_view name = statusBitName(address, mask);
                if (!firstBit) text += ", ";
                firstBit = false;
                if (name.empty()) {
                    text += "\"bit ";
                    appendNumber(text, bit);
                    text += '"';
                } else {
                    appendJsonString(text, name);
                }
            }
            text += "]}";
        }
        text += ']';
    }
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
    std::string& to = out_.text();
    to += "{\"vdcp\": ";
    scratch_.clear();
    appendVdcpLine(m.bytes, m.n, scratch_);
    appendJsonString(to, scratch_);
    to += ", \"name\": ";
    appendJsonString(to, m.name);
    to += ", \"number\": ";
    appendNumber(to, static_cast<int64_t>(m.number));
    to += m.direction == FrameDirection::Reply ? ", \"direction\": \"reply\""
                                               : ", \"direction\": \"command\"";
    appendTimeMember(to, ", \"first_us\": ", m.first);
    appendTimeMember(to, ", \"last_us\": ", m.last);
    scratch_.clear();
    if (m.first.msOfDay != kNoStamp) formatTimeOfDay(TimeOfDay::fromMs(m.first.msOfDay), scratch_);
    to += ", \"time\": \"";
    to += scratch_;
    to += '"';
    if (const Exchange* x = m.exchange) appendExchangeMembers(*x, to);
    to += "}";
    out_.endLine();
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
