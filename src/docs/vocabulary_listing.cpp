#include "docs/vocabulary_listing.h"

#include <array>
#include <map>

#include "engine/base/codes.h"
#include "engine/base/frame.h"
#include "engine/protocol/device_types.h"
#include "engine/protocol/naming.h"

namespace kt1 {

namespace {

struct GroupInfo {
    int group;
    const char* title;
};

const std::array<GroupInfo, 10>& groups() {
    static const std::array<GroupInfo, 10> kGroups{{
        {0x0, "Commands, group 0: system control"},
        {0x2, "Commands, group 2: transport control"},
        {0x4, "Commands, group 4: preset and select control"},
        {0x6, "Commands, group 6: sense requests"},
        {0x8, "Commands, group 8: the interface's own requests"},
        {0xC, "Commands, group C: play modes, macro keys and requests"},
        {0x1, "Replies, group 1: system control returns"},
        {0x7, "Replies, group 7: sense returns"},
        {0x9, "Replies, group 9: the interface's own returns"},
        {0xD, "Replies, group D: macro and extension returns"},
    }};
    return kGroups;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string hex2(int v) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
}

std::string nameOf(const GroupInfo& g, uint8_t cmd2, std::initializer_list<uint8_t> data) {
    const auto count = static_cast<uint8_t>(data.size());
    const Frame f = Frame::make(static_cast<uint8_t>(g.group << 4 | count), cmd2, data);
    std::string name;
    // The listing names 20 82 as the clip window's command too.
    nameFrame(f, NamingContext{false, true, {}}, name);
    return trimmed(name);
}

void listCode(const GroupInfo& g, int cmd2, std::string& out) {
    const auto c2 = static_cast<uint8_t>(cmd2);
    const std::string plain = nameOf(g, c2, {});
    // Names chosen by DATA-1: the commonest one is what any other value gives.
    std::array<std::string, 256> byData;
    std::map<std::string, int> counts;
    for (int d = 0; d < 256; ++d) {
        byData[static_cast<size_t>(d)] = nameOf(g, c2, {static_cast<uint8_t>(d)});
        ++counts[byData[static_cast<size_t>(d)]];
    }
    if (counts.size() == 1) {
        if (!plain.empty())
            out += "  " + hex2(g.group << 4) + ' ' + hex2(cmd2) + "  " + plain + '\n';
        return;
    }
    std::string other;
    int most = 0;
    for (const auto& [name, n] : counts)
        if (n > most) most = n, other = name;
    out += "  " + hex2(g.group << 4) + ' ' + hex2(cmd2) + "  named by DATA-1";
    if (!other.empty()) out += " (any other value: " + other + ")";
    out += '\n';
    for (int d = 0; d < 256; ++d) {
        const std::string& name = byData[static_cast<size_t>(d)];
        if (name != other)
            out +=
                "          DATA-1 " + hex2(d) + "  " + (name.empty() ? "(no name)" : name) + '\n';
    }
}

}  // namespace

std::string vocabularyListing() {
    std::string out =
        "9-pin protocol reference of the KT-1 analyser\n"
        "=============================================\n\n"
        "Every command, reply and extension message that kt1 and kt1dump name, read off their\n"
        "decoders. A frame is CMD-1 (high nibble: group, low nibble: number of data bytes),\n"
        "CMD-2, the data bytes and a checksum (the low 8 bits of the sum of the bytes before\n"
        "it). Codes are hexadecimal; the group is shown with the data count as 0, so 20 01 is\n"
        "Play. Device types (1X 11) are listed in mcndetail.pdf.\n";
    for (const GroupInfo& g : groups()) {
        out += "\n" + std::string(g.title) + "\n";
        out += std::string(std::string(g.title).size(), '-') + "\n";
        for (int cmd2 = 0; cmd2 < 256; ++cmd2) {
            if (g.group == 0x1 && cmd2 == kt1::cmd2::kDeviceType) {
                out += "  10 11  Device type (model and video standard, see mcndetail.pdf)\n";
                continue;
            }
            listCode(g, cmd2, out);
        }
    }
    return out;
}

std::vector<MachineType> machineTypes() {
    std::vector<MachineType> types;
    std::string name;
    for (int family = 0; family < 16; ++family) {
        for (int model = 0; model < 256; ++model) {
            // Standard nibble 3 adds no suffix, so the name is the model alone.
            const auto d1 = static_cast<uint8_t>(family << 4 | 3);
            const auto d2 = static_cast<uint8_t>(model);
            name.clear();
            typeName(Frame::make(0x12, 0x11, {d1, d2}), false, name);
            if (name.empty() || name[0] == '$') continue;
            types.push_back({family << 4, model, 0, 0, name});
            // Some models are told apart by DATA-4 of a four-byte reply.
            std::map<std::string, int> byFourth;
            std::vector<std::pair<int, std::string>> named;
            for (int d4 = 0; d4 < 256; ++d4) {
                std::string n;
                typeName(Frame::make(0x14, 0x11, {d1, d2, 0, static_cast<uint8_t>(d4)}), false, n);
                if (n != name) named.emplace_back(d4, n);
            }
            for (const auto& [d4, n] : named) types.push_back({family << 4, model, 4, d4, n});
        }
    }
    return types;
}

}  // namespace kt1
