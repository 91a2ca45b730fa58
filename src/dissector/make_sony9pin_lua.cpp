// make_sony9pin_lua: writes the Wireshark dissector sony9pin.lua from its template and the
// analyser's own vocabulary. Every name the dissector shows is produced here by the engine's
// naming functions, so the dissector and kt1 cannot disagree about a name.
//
// usage: make_sony9pin_lua TEMPLATE OUTPUT

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/codes.h"
#include "engine/link/dispatch.h"
#include "engine/protocol/device_types.h"
#include "engine/protocol/dialect.h"
#include "engine/protocol/extension_names.h"
#include "engine/protocol/naming.h"
#include "engine/protocol/status.h"

namespace {

using namespace kt1;

// Stands for the frame line in the one place a name is the frame itself (a transport command
// the vocabulary does not list); the dissector puts its own frame line there.
const std::string kFrameLineMark = "\x01";
constexpr uint8_t kDeviceTypeCmd2 = 0x11;

Frame frameOf(int group, int cmd2, const std::vector<uint8_t>& data, int count = 15) {
    Frame f = Frame::make(static_cast<uint8_t>(group << 4 | count), static_cast<uint8_t>(cmd2));
    std::copy(data.begin(), data.end(), f.bytes.begin() + 2);
    f.bytes[static_cast<size_t>(f.length - 1)] =
        checksum(f.bytes.data(), static_cast<size_t>(f.length - 1));
    return f;
}
uint8_t u8(int v) {
    return static_cast<uint8_t>(v);
}

// The name the analyser gives a frame of this group, as its tables call the decoders: the
// clip window is taken as hidden, as in kt1dump.
std::string nameOf(const Frame& f) {
    std::string name;
    nameFrame(f, NamingContext{false, false, kFrameLineMark}, name);
    return name;
}

std::string lua(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Three digits always, so a digit after the escape is not read as part of it.
            char e[8];
            std::snprintf(e, sizeof e, "\\%03u", c);
            out += e;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hexKey(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

// A field's abbreviation from its shown name: "Tension Release" -> "tension_release".
std::string abbreviation(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            out += static_cast<char>(std::tolower(c));
        } else if (!out.empty() && out.back() != '_') {
            out += '_';
        }
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

// The most frequent name of 256 evaluations: the default of a table keyed by a data byte.
std::string mostFrequent(const std::vector<std::string>& names) {
    std::map<std::string, int> counts;
    for (const auto& n : names) ++counts[n];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

void writeNames(std::ostream& out) {
    std::string keyNames[256];
    for (int k = 0; k < 256; ++k) appendKeyName(keyNames[k], static_cast<uint8_t>(k));

    out << "-- Names by group and CMD-2 that no data byte changes; `default` stands for the "
           "rest.\n";
    out << "local NAMES = {\n";
    std::ostringstream byData, keyed;
    for (int g = 0; g < 16; ++g) {
        out << "  [" << hexKey(static_cast<unsigned>(g)) << "] = {";
        bool frameLineDefault = false;
        for (int c = 0; c < 256; ++c) {
            if (g == 1 && c == kDeviceTypeCmd2) continue;  // device types, below
            std::vector<std::string> names(256);
            bool varies = false;
            for (int d1 = 0; d1 < 256; ++d1) {
                names[d1] = nameOf(frameOf(g, c, {u8(d1)}));
                varies = varies || names[d1] != names[0];
            }
            const unsigned key = static_cast<unsigned>(g << 8 | c);
            // A name that also follows DATA-2 or DATA-3: a prefix and a key name.
            for (int d1 = 0; d1 < 256; ++d1) {
                if (nameOf(frameOf(g, c, {u8(d1), 0x01, 0x01})) == names[d1]) continue;
                std::string prefix = names[d1];
                const std::string& suffix = keyNames[0];
                if (prefix.ends_with(suffix)) prefix.resize(prefix.size() - suffix.size());
                for (int k = 1; k <= 2; ++k) {
                    bool follows = true;
                    for (int v = 0; v < 256 && follows; ++v) {
                        std::vector<uint8_t> d = {u8(d1), 0, 0};
                        d[static_cast<size_t>(k)] = u8(v);
                        follows = nameOf(frameOf(g, c, d)) == prefix + keyNames[v];
                    }
                    if (!follows) continue;
                    keyed << "  [" << hexKey(key << 8 | static_cast<unsigned>(d1))
                          << "] = { prefix = " << lua(prefix) << ", data = " << k + 1 << " },\n";
                    break;
                }
            }
            if (!varies) {
                if (names[0].empty()) continue;
                if (names[0] == kFrameLineMark) {
                    frameLineDefault = true;
                    continue;
                }
                out << "\n    [" << hexKey(static_cast<unsigned>(c)) << "] = " << lua(names[0])
                    << ",";
                continue;
            }
            const std::string fallback = mostFrequent(names);
            byData << "  [" << hexKey(key) << "] = { default = " << lua(fallback) << ",";
            for (int d1 = 0; d1 < 256; ++d1) {
                if (names[d1] == fallback) continue;
                byData << "\n    [" << hexKey(static_cast<unsigned>(d1)) << "] = " << lua(names[d1])
                       << ",";
            }
            byData << "\n  },\n";
        }
        // The group's commands that the vocabulary does not list are named by the frame.
        if (frameLineDefault) out << "\n    default = FRAME_LINE,";
        out << "\n  },\n";
    }
    out << "}\n\n";
    out << "-- Names that follow DATA-1, keyed by group << 8 | CMD-2.\n";
    out << "local BY_DATA1 = {\n" << byData.str() << "}\n\n";
    out << "-- Sub-commands whose name ends in a key name taken from a data byte (1-based),\n"
           "-- keyed by group << 16 | CMD-2 << 8 | DATA-1.\n";
    out << "local KEYED = {\n" << keyed.str() << "}\n\n";
    out << "local KEY_NAMES = {\n";
    for (int k = 0; k < 256; ++k)
        out << "  [" << hexKey(static_cast<unsigned>(k)) << "] = " << lua(keyNames[k]) << ",\n";
    out << "}\n\n";
}

void writeDeviceTypes(std::ostream& out) {
    // Model names by family << 8 | DATA-2, read with no standard (a standard nibble of 15
    // appends nothing) and two data bytes.
    out << "-- Device types (1X 11): models by (DATA-1 >> 4) << 8 | DATA-2.\n";
    out << "local MODELS = {\n";
    std::string subModelKeyName;
    for (unsigned key = 0; key < 0x1000; ++key) {
        std::string name;
        const Frame f = Frame::make(
            0x12, kDeviceTypeCmd2,
            {static_cast<uint8_t>((key >> 8) << 4 | 0x0F), static_cast<uint8_t>(key & 0xFF)});
        typeName(f, false, name);
        if (name.empty() || name[0] == '$') continue;
        // A family whose models are told apart by DATA-4 reads differently with four bytes.
        std::string four;
        typeName(Frame::make(0x14, kDeviceTypeCmd2, {f.data(0), f.data(1), 0x00, 0x00}), false,
                 four);
        std::string fourOther;
        typeName(Frame::make(0x14, kDeviceTypeCmd2, {f.data(0), f.data(1), 0x00, 0xC1}), false,
                 fourOther);
        if (four != fourOther) {
            out << "  [" << hexKey(key) << "] = { default = " << lua(name) << ", by_data4 = {";
            for (int d4 = 0; d4 < 256; ++d4) {
                std::string n;
                typeName(Frame::make(0x14, kDeviceTypeCmd2,
                                     {f.data(0), f.data(1), 0x00, static_cast<uint8_t>(d4)}),
                         false, n);
                if (n != name)
                    out << " [" << hexKey(static_cast<unsigned>(d4)) << "] = " << lua(n) << ",";
            }
            out << " } },\n";
        } else {
            out << "  [" << hexKey(key) << "] = " << lua(name) << ",\n";
        }
    }
    out << "}\n\n";
    // The standard is appended after the model: read it off a known model.
    std::string model;
    typeName(Frame::make(0x12, kDeviceTypeCmd2, {0x0F, 0x00}), false, model);
    out << "-- Video standard by the low nibble of DATA-1; [\"drop\"] for NTSC drop frame.\n";
    out << "local STANDARDS = {\n";
    for (int s = 0; s < 16; ++s) {
        std::string n;
        typeName(Frame::make(0x12, kDeviceTypeCmd2, {static_cast<uint8_t>(s), 0x00}), false, n);
        if (n.size() > model.size()) {
            out << "  [" << s << "] = " << lua(n.substr(model.size())) << ",\n";
        }
    }
    std::string drop;
    typeName(Frame::make(0x12, kDeviceTypeCmd2, {0x00, 0x00}), true, drop);
    out << "  drop = " << lua(drop.substr(model.size())) << ",\n}\n\n";
}

void writeRoutes(std::ostream& out) {
    out << "-- Replies that carry a position timecode and the status return, keyed by\n"
           "-- group << 8 | CMD-2.\n";
    out << "local POSITION = {";
    std::string status;
    for (int g = 0; g < 16; ++g) {
        for (int c = 0; c < 256; ++c) {
            const Route r = routeOf(frameOf(g, c, {}, 4));
            const std::string key = hexKey(static_cast<unsigned>(g << 8 | c));
            if (r == Route::Position) out << " [" << key << "] = true,";
            if (r == Route::Status) status += " [" + key + "] = true,";
        }
    }
    out << " }\nlocal STATUS_RETURN = {" << status << " }\n";
    out << "-- A short Locate shows its target after its name, as the last-command label does.\n";
    out << "local LOCATE = "
        << hexKey(static_cast<unsigned>(group::kTransportControl << 8 | cmd2::kLocate)) << "\n\n";
}

// The video servers' dialects: per dialect, the frames it turns (who sent them) and the names
// of its own codes, with and without data where they differ (an answer without data says
// there is none).
void writeDialects(std::ostream& out) {
    out << "-- Dialects (the preference): DIALECT_REPLY[d][group << 8 | CMD-2] is whether such a\n"
           "-- frame is the machine's where the dialect says otherwise than CMD-1's bit 4;\n"
           "-- DIALECT_NAMES[d][key] its name, or { empty = ..., data = ... }.\n";
    std::ostringstream replies, names;
    for (const Dialect d : {Dialect::Odetics, Dialect::Amp}) {
        const int index = static_cast<int>(d);
        replies << "  [" << index << "] = {";
        names << "  [" << index << "] = {";
        for (int g = 0; g < 16; ++g) {
            for (int c = 0; c < 256; ++c) {
                const std::string key = hexKey(static_cast<unsigned>(g << 8 | c));
                // The data count tells AMP's codes from the core ones of the same CMD-2.
                const Frame bare = Frame::make(u8(g << 4), u8(c));
                const Frame some = Frame::make(u8(g << 4 | 1), u8(c), {0});
                const Frame full = Frame::make(u8(g << 4 | 0xF), u8(c));
                if (senderIn(d, bare) != (bare.isReply() ? Sender::Machine : Sender::Controller))
                    replies << " [" << key << "] = " << (bare.isReply() ? "false" : "true") << ",";
                std::string empty, data, fifteen;
                bool action = false;
                const bool hasEmpty = nameInDialect(d, turnedFor(d, bare), empty, action);
                const bool hasData = nameInDialect(d, turnedFor(d, some), data, action);
                const bool hasFull = nameInDialect(d, turnedFor(d, full), fifteen, action);
                if (!hasEmpty && !hasData && !hasFull) continue;
                if (empty == data && data == fifteen) {
                    names << "\n    [" << key << "] = " << lua(empty) << ",";
                } else {
                    names << "\n    [" << key << "] = { empty = " << lua(empty)
                          << ", data = " << lua(data) << ", full = " << lua(fifteen) << " },";
                }
            }
        }
        replies << " },\n";
        names << "\n  },\n";
    }
    out << "local DIALECT_REPLY = {\n" << replies.str() << "}\n";
    out << "local DIALECT_NAMES = {\n" << names.str() << "}\n\n";
}

void writeStatusBits(std::ostream& out) {
    // What each status bit shows in the status grid: the cells that change when only that bit
    // is set, compared with a block of zeros.
    StatusDecoder zero;
    zero.showStatus();
    std::set<std::string> abbreviations;
    out << "-- Status bits: STATUS_BITS[byte][bit] = { set = name, clear = name }.\n";
    out << "local STATUS_BITS = {\n";
    for (int byte = 0; byte < kStatusBytes; ++byte) {
        out << "  [" << byte << "] = {";
        for (int bit = 0; bit < 8; ++bit) {
            // A return of fifteen bytes reaches the last status byte from byte 1 on.
            const int start = std::max(0, byte - 14);
            std::vector<uint8_t> data(15, 0);
            data[static_cast<size_t>(byte - start)] = u8(1 << bit);
            const Frame f = frameOf(7, 0x20, data);
            StatusDecoder one;
            one.putstatus(f, start);
            one.showStatus();
            std::string set, clear;
            for (int row = 0; row < kStatusGridRows; ++row) {
                for (int col = 0; col < kStatusGridColumns; ++col) {
                    const std::string_view a = zero.cell(col, row), b = one.cell(col, row);
                    if (a == b) continue;
                    if (!b.empty()) set += (set.empty() ? "" : " / ") + std::string(b);
                    if (!a.empty()) clear += (clear.empty() ? "" : " / ") + std::string(a);
                }
            }
            if (set.empty() && clear.empty()) continue;
            out << " [" << bit << "] = { set = " << lua(set) << ", clear = " << lua(clear);
            // A bit named when set gets a field of its own, for filters.
            if (!set.empty()) {
                std::string abbr = abbreviation(set);
                if (!abbreviations.insert(abbr).second) abbr += "_" + std::to_string(byte);
                out << ", field = " << lua(abbr);
            }
            out << " },";
        }
        out << " },\n";
    }
    out << "}\n\n";
}

void writeNakReasons(std::ostream& out) {
    // A Nak's DATA-1 bits, each named as the Nak that carries it alone.
    const Frame plain = frameOf(1, cmd2::kNak, {0x00}, 1);
    const std::string prefix = nameOf(plain) + " ";
    out << "-- Nak reasons: NAK_REASONS[bit] = { name, field }.\n";
    out << "local NAK_REASONS = {\n";
    for (int bit = 0; bit < 8; ++bit) {
        std::string name = nameOf(frameOf(1, cmd2::kNak, {u8(1 << bit)}, 1));
        if (!name.starts_with(prefix)) continue;
        name = name.substr(prefix.size());
        out << "  [" << bit << "] = { name = " << lua(name)
            << ", field = " << lua(abbreviation(name)) << " },\n";
    }
    out << "}\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_sony9pin_lua TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_sony9pin_lua: cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream templ;
    templ << in.rdbuf();
    const std::string text = templ.str();
    static const std::string kMark = "--@VOCABULARY@\n";
    const size_t at = text.find(kMark);
    if (at == std::string::npos) {
        std::fprintf(stderr, "make_sony9pin_lua: no %s line in the template\n", "--@VOCABULARY@");
        return 2;
    }
    std::ostringstream tables;
    tables << "-- Generated from the analyser's vocabulary by make_sony9pin_lua: edit the\n"
              "-- template or the engine, not this file.\n\n";
    writeNames(tables);
    writeDeviceTypes(tables);
    writeRoutes(tables);
    writeStatusBits(tables);
    writeNakReasons(tables);
    writeDialects(tables);

    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream outFile(tmp, std::ios::binary);
        outFile << text.substr(0, at) << tables.str() << text.substr(at + kMark.size());
        if (!outFile) {
            std::fprintf(stderr, "make_sony9pin_lua: cannot write %s\n", tmp.c_str());
            return 2;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "make_sony9pin_lua: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
