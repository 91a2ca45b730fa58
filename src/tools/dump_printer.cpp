#include "tools/dump_printer.h"

#include "engine/app/json_writer.h"
#include "engine/link/hex.h"

namespace kt1 {

void DumpHost::showMessage(const std::string& text) {
    std::fprintf(stderr, "kt1dump: %s\n", text.c_str());
}

Printer::Printer(bool json, std::FILE* out) : json_(json), out_(out) {
    line_.reserve(512);
}

void Printer::traceLineAdded(std::string_view line) {
    if (json_) return;
    if (inFrame_) {
        held_.emplace_back(line);
    } else {
        emit(line);
    }
}

void Printer::frameTraced(std::string_view line) {
    inFrame_ = true;
    frameLine_.assign(line);
}

void Printer::frameHandled(std::string_view unstamped, TableId table, const std::string& name) {
    inFrame_ = false;
    if (json_) {
        line_ = "{\"frame\": ";
        appendJsonString(line_, unstamped);
        line_ += ", \"table\": ";
        appendJsonString(line_, tableName(table));
        line_ += ", \"name\": ";
        appendJsonString(line_, name);
        line_ += "}";
        emit(line_);
    } else {
        line_ = frameLine_;
        line_ += "  ";
        line_ += name;
        emit(line_);
    }
    for (const auto& h : held_) emit(h);
    held_.clear();
}

void Printer::byteSkipped(uint8_t byte) {
    if (!json_) return;
    line_ = "{\"skipped\": \"";
    appendHex2(line_, byte);
    line_ += "\"}";
    if (inFrame_) {
        held_.push_back(line_);
    } else {
        emit(line_);
    }
}

void Printer::emit(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
}

}  // namespace kt1
