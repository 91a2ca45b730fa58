#include "engine/protocol/vdcp_names.h"

#include "engine/base/hex.h"
#include "engine/protocol/name_table.h"

namespace kt1 {
namespace {

// Keyed by the command type (without its data bit) times 256 plus CMD-2.
constexpr unsigned key(unsigned type, unsigned cmd2) {
    return type << 8 | cmd2;
}

constexpr auto kVdcp = makeNameTable<0x800>({
    {key(0, 0x0C), "Local Disable"},
    {key(0, 0x0D), "Local Enable"},
    {key(0, 0x15), "Delete Protect"},
    {key(0, 0x16), "Delete Unprotect"},
    {key(1, 0x00), "Stop"},
    {key(1, 0x01), "Play"},
    {key(1, 0x02), "Record"},
    {key(1, 0x03), "Freeze"},
    {key(1, 0x04), "Still"},
    {key(1, 0x05), "Step"},
    {key(1, 0x06), "Continue"},
    {key(1, 0x07), "Jog"},
    {key(1, 0x08), "Variable Play"},
    {key(2, 0x1D), "Rename ID"},
    {key(2, 0x1F), "New Copy"},
    {key(2, 0x20), "Delete ID"},
    {key(2, 0x21), "Close Port"},
    {key(2, 0x22), "Select Port"},
    {key(2, 0x23), "Record Init"},
    {key(2, 0x24), "Play Cue"},
    {key(2, 0x25), "Cue With Data"},
    {key(2, 0x2C), "Record Init Data"},
    {key(3, 0x01), "Open Port"},
    {key(3, 0x02), "Next IDs"},
    {key(3, 0x05), "Rq Port Status"},
    {key(3, 0x06), "Rq Position"},
    {key(3, 0x07), "Rq Active ID"},
    {key(3, 0x08), "Rq Device Type"},
    {key(3, 0x10), "Rq System Status"},
    {key(3, 0x11), "Rq ID List"},
    {key(3, 0x14), "Rq ID Size"},
    {key(3, 0x16), "Rq ID"},
    {key(3, 0x18), "Rq IDs Added"},
    {key(3, 0x19), "Rq IDs Deleted"},
    {key(3, 0x81), "Port Granted"},
    {key(3, 0x82), "Next IDs List"},
    {key(3, 0x85), "Port Status"},
    {key(3, 0x86), "Position"},
    {key(3, 0x87), "Active ID"},
    {key(3, 0x88), "Device Type"},
    {key(3, 0x90), "System Status"},
    {key(3, 0x91), "ID List"},
    {key(3, 0x94), "ID Size"},
    {key(3, 0x96), "ID Present"},
    {key(3, 0x98), "IDs Added"},
    {key(3, 0x99), "IDs Deleted"},
});

}  // namespace

void vdcpName(const uint8_t* m, size_t n, std::string& name) {
    name.clear();
    if (n == 1 && m[0] == 0x04) {
        name = "VDCP Ack";
        return;
    }
    if (n == 2 && m[0] == 0x05) {
        name = "VDCP Nak";
        return;
    }
    name = "VDCP";
    if (n < 5) return;
    const unsigned type = (m[2] >> 4) & 0x7;
    const std::string_view text = kVdcp.text(key(type, m[3]));
    if (text.empty()) return;
    name += ' ';
    name.append(text.data(), text.size());
}

void appendVdcpLine(const uint8_t* m, size_t n, std::string& out) {
    out += "V: ";
    for (size_t i = 0; i < n; ++i) {
        appendHex2(out, m[i]);
        out += ' ';
    }
}

}  // namespace kt1
