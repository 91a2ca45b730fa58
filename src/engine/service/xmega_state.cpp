#include "engine/service/xmega_state.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/files/own_file.h"

namespace kt1 {
namespace {

// The text up to the first blank, trimmed; `rest` keeps what follows it, trimmed.
std::string_view splitWord(std::string_view text, std::string_view& rest) {
    text = trimmed(text);
    const size_t blank = text.find_first_of(" \t");
    if (blank == std::string_view::npos) {
        rest = {};
        return text;
    }
    rest = trimmed(text.substr(blank));
    return text.substr(0, blank);
}

std::string_view upToBlank(std::string_view text) {
    return text.substr(0, text.find(' '));
}

}  // namespace

bool XMegaWindow::loadMap(ServiceOutput& out) {
    std::FILE* file = openUserFile(mapPath_, FileAccess::Read);
    if (!file) {
        out.showMessage(mapPath_ + ": " + fileErrorReason(errno));
        return false;
    }
    // A pipe's reads wait for its writer, with the window frozen meanwhile.
    struct stat kind {};
    if (::fstat(::fileno(file), &kind) == 0 && (S_ISFIFO(kind.st_mode) || S_ISSOCK(kind.st_mode))) {
        std::fclose(file);
        out.showMessage(mapPath_ +
                        ": not a file (a pipe would hold the window until written to); " +
                        "the map was not read");
        return false;
    }
    std::vector<Symbol> loaded;
    auto take = [&](std::string_view line) {
        std::string_view rest;
        if (splitWord(line, rest) != "DSEG") return;
        std::string_view value;
        const std::string_view name = splitWord(rest, value);
        loaded.push_back({std::string(name.substr(0, kNameLength)),
                          std::string(value.size() > 4 ? value.substr(4, 4) : std::string_view{})});
    };
    // Read a character at a time against both limits, so that a file without line ends (or a
    // device that never ends) costs no more than the limits.
    std::string line;
    std::string overLimit;
    size_t total = 0;
    for (int c; loaded.size() < kMaxSymbols && (c = getc_unlocked(file)) != EOF;) {
        if (++total > kMaxMapBytes) {
            overLimit = "it is larger than " + std::to_string(kMaxMapBytes) + " bytes";
            break;
        }
        if (c == '\n') {
            take(line);
            line.clear();
        } else if (line.size() == kMaxMapLine) {
            overLimit = "a line is longer than " + std::to_string(kMaxMapLine) + " characters";
            break;
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (!overLimit.empty()) {
        out.showMessage(mapPath_ + ": " + overLimit + "; the map was not read");
        return false;
    }
    if (error) {
        out.showMessage(mapPath_ + ": " + std::strerror(error));
        return false;
    }
    if (!line.empty() && loaded.size() < kMaxSymbols) take(line);
    symbols_ = std::move(loaded);
    s9rmbaaddr_ = "$" + std::string(upToBlank(lookup("s9rmba")));
    vmcn_ = "$" + std::string(upToBlank(lookup("vmcnrmb")));
    return true;
}

void XMegaWindow::restartFromFirstBlock(ServiceOutput& out) {
    block_ = 0;
    loadMap(out);
}

std::string XMegaWindow::lookup(std::string_view name) const {
    if (name.size() <= 2) return {};
    for (const Symbol& s : symbols_) {
        if (s.name.starts_with(name)) return s.address + " " + s.name;
    }
    return {};
}

void XMegaWindow::setBlock(int index) {
    if (index < 0 || index >= kBlocks) return;
    block_ = index;
    s9rmbaaddr_ = "$" + std::string(upToBlank(lookup(kBlockNames[index])));
}

void XMegaWindow::setEdit1(std::string_view text) {
    absaddr_ = lookup(text);
}

void XMegaWindow::readRelative(std::string_view base, std::string_view variable,
                               ServiceOutput& out) {
    const std::optional<uint32_t> b = parseTypedNumber(base);
    // A variable text without a blank (a label still at its caption) has no offset.
    const size_t blank = variable.find(' ');
    const std::optional<uint32_t> offset = blank == std::string_view::npos
                                               ? std::nullopt
                                               : parseTypedNumber(variable.substr(0, blank));
    if (!b || !offset) {
        out.showMessage(std::string(kNotANumber));
        return;
    }
    send(*b + *offset, out);
}

void XMegaWindow::readAbsolute(std::string_view text, ServiceOutput& out) {
    const std::optional<uint32_t> address = parseTypedNumber(upToBlank(text));
    if (!address) {
        out.showMessage(std::string(kNotANumber));
        return;
    }
    send(*address, out);
}

void XMegaWindow::send(uint32_t address, ServiceOutput& out) {
    const uint8_t frame[] = {0x02, 0xBB, static_cast<uint8_t>((address >> 8) & 0xFF),
                             static_cast<uint8_t>(address & 0xFF)};
    out.sendFrame(frame, sizeof frame);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint32_t v = address; v != 0 || hex.size() < 4; v >>= 4)
        hex.insert(hex.begin(), kDigits[v & 0xF]);
    caption_ = "Xmega $" + hex;
}

}  // namespace kt1
