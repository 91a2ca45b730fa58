#include "tools/dump_printer.h"

#include "engine/app/json_writer.h"
#include "engine/link/hex.h"

namespace kt1 {

void DumpHost::showMessage(const std::string& text) {
    std::fprintf(stderr, "kt1dump: %s\n", text.c_str());
}

Printer::Printer(bool json, std::FILE* out) : json_(json), out_(out) {
    buffer_.reserve(kFlushAt + 1024);
}

void Printer::flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
}

void Printer::endLine() {
    buffer_ += '\n';
    if (buffer_.size() >= kFlushAt) flush();
}

void Printer::traceLineAdded(std::string_view line) {
    if (json_) return;
    if (inFrame_) {
        held_ += line;
        held_ += '\n';
    } else {
        buffer_ += line;
        endLine();
    }
}

void Printer::frameTraced(std::string_view line) {
    inFrame_ = true;
    // JSON output shows the unstamped line, which arrives with frameHandled.
    if (!json_) buffer_ += line;
}

void Printer::frameHandled(std::string_view unstamped, TableId table, const std::string& name) {
    inFrame_ = false;
    if (json_) {
        buffer_ += "{\"frame\": ";
        appendJsonString(buffer_, unstamped);
        buffer_ += ", \"table\": ";
        appendJsonString(buffer_, tableName(table));
        buffer_ += ", \"name\": ";
        appendJsonString(buffer_, name);
        buffer_ += "}";
    } else {
        buffer_ += "  ";
        buffer_ += name;
    }
    endLine();
    if (!held_.empty()) {
        buffer_ += held_;
        held_.clear();
    }
}

void Printer::byteSkipped(uint8_t byte) {
    if (!json_) return;
    std::string& to = inFrame_ ? held_ : buffer_;
    to += "{\"skipped\": \"";
    appendHex2(to, byte);
    to += "\"}";
    if (inFrame_) {
        to += '\n';
    } else {
        endLine();
    }
}

}  // namespace kt1
