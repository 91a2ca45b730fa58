#include "engine/protocol/extension_names.h"

#include "engine/protocol/name_table.h"
#include "engine/protocol/text.h"

namespace kt1 {
namespace {

constexpr auto kCommands = makeNameTable({
    {0x00, "Sys data Len Rq"},
    {0x01, "Sys data Rq"},
    {0x02, "Mcn status Rq"},
    {0x03, "Mcn detail Rq"},
    {0x04, "Logical Rdy Rq"},
    {0x05, "logical Rec Rq"},
    {0x06, "Mcn Config Rq"},
    {0x09, "TC Mem Rq"},
    {0x0A, "Unit Setup Rq"},
    {0x80, "System Data"},
    {0x81, "Logical Track Map"},
    {0x82, "Sony Cmd to Mcn"},
    {0x83, ""},  // listed, and named by the empty text
    {0x84, "Keyboard"},
    {0x85, "Cyclic Data Enable"},
    {0x86, "IFACE Setup Data"},
    {0x87, "Reset ADR Loop"},
    {0x88, "ADR Loop Entry"},
    {0x89, "C2C "},
    {0x8A, "Unit Setup Data"},
    {0x8B, "C2S "},
    {0x8C, "C2M "},
    {0xCB, "Macro Cmd"},
});

// The key-passing sub-commands and the data byte that carries their key number.
struct KeyCommand {
    uint8_t subCommand;
    int keyByte;  // 1 = DATA-2
};
constexpr KeyCommand kKeyCommands[] = {{0x89, 1}, {0x8B, 2}, {0x8C, 1}};

constexpr auto kTallies = makeNameTable({
    {0x00, "Sys Data Len"},
    {0x01, "Sys Data"},
    {0x02, "Mcn Status"},
    {0x03, "Mcn Details"},
    {0x04, "Logical Ready"},
    {0x05, "Logical Record"},
    {0x06, "Mcn Config Data"},
    {0x80, "Current Poz"},
    {0x81, "Mcn status"},
    {0x82, "Mcn Offset"},
    {0x83, "Mcn Details"},
});

// Unnamed keys carry placeholders that read one less than their index.
constexpr auto kKeyNameTable = makeNameTable({
    {0x00, "Sel Machine"},  {0x01, "Pause"},
    {0x02, "Play"},         {0x03, "Instant Replay"},
    {0x04, "Reverse Play"}, {0x05, "Again"},
    {0x06, "Rvs Wind"},     {0x07, "Fwd Wind"},
    {0x08, "Record On"},    {0x09, "Record Off"},
    {0x0A, "Crawl Fwd"},    {0x0B, "Crawl Reverse"},
    {0x0C, "Mark In"},      {0x0D, "Stop"},
    {0x0E, "Mark Out"},     {0x0F, "Make Master"},
    {0x10, "Cycle Time"},   {0x11, "Cycle Frm"},
    {0x12, "Chase On"},     {0x13, "Chase Here"},
    {0x14, "Mark In"},      {0x15, "Mark Out"},
    {0x16, "$15"},          {0x17, "$16"},
    {0x18, "$17"},          {0x19, "$18"},
    {0x1A, "$19"},          {0x1B, "$1A"},
    {0x1C, "$1B"},          {0x1D, "$1C"},
    {0x1E, "Jog"},          {0x1F, "Shuttle"},
    {0x20, "Vari-Play"},    {0x21, "Locate & Play time"},
    {0x22, "Set In"},       {0x23, "Set Out"},
    {0x24, "Set Offset"},   {0x25, "Set Offset"},
    {0x26, "Set Gen"},      {0x27, "Set Pre-Roll"},
    {0x28, "Set Delay"},    {0x29, "Set Post-Roll"},
    {0x2A, "Set Start"},    {0x2B, "$2A"},
    {0x2C, "$2B"},          {0x2D, "$2C"},
    {0x2E, "$2D"},          {0x2F, "$2E"},
    {0x30, "$2F"},
});
static_assert(kKeyNameTable.size() == 49);

}  // namespace

void appendKeyName(std::string& out, uint8_t key) {
    if (const CodeName* e = kKeyNameTable.find(key)) {
        out.append(e->text);
    } else {
        out.push_back('$');
        appendHex2(out, key);
    }
}

void qxa0cmd(const Frame& frame, std::string& name) {
    const uint8_t sub = frame.data(0);
    const CodeName* e = kCommands.find(sub);
    if (!e) return;
    setName(name, e->text);
    for (const KeyCommand& k : kKeyCommands) {
        if (k.subCommand == sub) appendKeyName(name, frame.data(k.keyByte));
    }
}

void qxa0tally(const Frame& frame, std::string& name) {
    nameInto(kTallies, frame.data(0), name);
}

}  // namespace kt1
