#include "tools/dump_printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/app/json_writer.h"
#include "engine/base/hex.h"
#include "engine/link/dispatch.h"
#include "engine/link/receive_ring.h"
#include "engine/session/session.h"
#include "engine/session/state_json.h"
#include "engine/tables/command_tables.h"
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

void Totals::appendJson(std::string& out) const {
    out += "{\"frames\":{\"short_commands\":" + std::to_string(perTable[0]) +
           ",\"long_messages\":" + std::to_string(perTable[1]) +
           ",\"short_replies\":" + std::to_string(perTable[2]) + "},\"kinds\":[";
    bool first = true;
    for (size_t k = 0; k < place.size(); ++k) {
        if (place[k] == 0) continue;
        const Kind& kind = seen[place[k] - 1u];
        if (!first) out += ',';
        first = false;
        out += "{\"group\":\"";
        out += hexDigit(static_cast<int>(k >> 8));
        out += "\",\"cmd2\":\"";
        appendHex2(out, static_cast<uint8_t>(k & 0xFF));
        out += "\",\"name\":";
        appendJsonString(out, kind.name);
        out += ",\"frames\":" + std::to_string(kind.frames) + "}";
    }
    out += "],\"skipped_bytes\":" + std::to_string(skipped) +
           ",\"pending_bytes\":" + std::to_string(pending) +
           ",\"no_reply\":" + std::to_string(noReply) + "}";
}

namespace {

size_t tableIndex(TableId table) {
    switch (table) {
        case TableId::LongMessages:
            return 1;
        case TableId::ShortReplies:
            return 2;
        case TableId::ShortCommands:
            break;
    }
    return 0;
}

}  // namespace

Printer::Printer(const Session& session, Output& out, bool json)
    : session_(session), out_(out), json_(json) {
    totals_.seen.reserve(64);
}

void Printer::traceLineAdded(std::string_view line) {
    if (json_ || ended_) return;
    if (inFrame_) {
        held_ += line;
        held_ += '\n';
    } else {
        out_.line(line);
    }
}

void Printer::frameTraced(const Frame& frame, const char (&seconds)[6]) {
    inFrame_ = true;
    // JSON output shows the unstamped line, made with frameHandled.
    if (json_) return;
    out_.putWritten(kLongestStampedLine + 1,
                    [&](char* to) { return writeStampedFrameLine(frame, seconds, to); });
}

void Printer::frameHandled(const HandledFrame& handled) {
    const std::string_view name = handled.decodedName;
    const TableId table = handled.table;
    inFrame_ = false;
    count(handled.frame, table, name);
    std::string& text = out_.text();
    if (json_) {
        text += "{\"frame\": ";
        scratch_.clear();
        appendFrameLine(handled.frame, scratch_);
        appendJsonString(text, scratch_);
        text += ", \"table\": ";
        appendJsonString(text, tableName(table));
        text += ", \"name\": ";
        appendJsonString(text, name);
        text += "}";
        out_.endLine();
    } else {
        out_.put("  ");
        out_.put(name);
        out_.endPut();
    }
    if (!held_.empty()) {
        out_.put(held_);
        held_.clear();
    }
}

void Printer::byteSkipped(uint8_t byte) {
    if (ended_) return;
    ++totals_.skipped;
    if (!json_) return;
    std::string& to = inFrame_ ? held_ : out_.text();
    to += "{\"skipped\": \"";
    appendHex2(to, byte);
    to += "\"}";
    if (inFrame_) {
        to += '\n';
    } else {
        out_.endLine();
    }
}

void Printer::inputEnded() {
    const ReceiveRing& ring = session_.analyser().receiveRing();
    const int n = ring.unread();
    ended_ = true;
    totals_.pending = static_cast<uint64_t>(n);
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
    totals_.appendJson(s);
    s += '}';
    return s;
}

void Printer::count(const Frame& frame, TableId table, std::string_view name) {
    ++totals_.perTable[tableIndex(table)];
    uint16_t& place = totals_.place[static_cast<size_t>(frame.group() * 256 + frame.cmd2())];
    if (place == 0) {
        totals_.seen.emplace_back();
        place = static_cast<uint16_t>(totals_.seen.size());
    }
    Totals::Kind& kind = totals_.seen[place - 1u];
    ++kind.frames;
    if (!sameText(kind.name, name)) kind.name.assign(name);
    // The table's no-reply count wraps at 100 and rises by at most one per frame, when a short
    // command enters.
    if (table != TableId::ShortCommands) return;
    const int now = session_.analyser().tables().noReplyCount();
    totals_.noReply +=
        static_cast<uint64_t>(now >= noReplySeen_ ? now - noReplySeen_ : now - noReplySeen_ + 100);
    noReplySeen_ = now;
}

}  // namespace kt1
