#include "tools/dump_printer.h"

#include "engine/protocol/vdcp_names.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/app/analyser.h"
#include "engine/app/json_writer.h"
#include "engine/base/hex.h"
#include "engine/link/dispatch.h"
#include "engine/link/receive_ring.h"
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
    nameKind(handled.frame, name);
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
    if (ended_ || !json_) return;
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

void Printer::vdcpMessage(const uint8_t* bytes, size_t n, std::string_view name) {
    // The text output has its trace line.
    if (ended_ || !json_) return;
    std::string& to = out_.text();
    to += "{\"vdcp\": ";
    scratch_.clear();
    appendVdcpLine(bytes, n, scratch_);
    appendJsonString(to, scratch_);
    to += ", \"name\": ";
    appendJsonString(to, name);
    to += "}";
    out_.endLine();
}

void Printer::inputEnded() {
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
