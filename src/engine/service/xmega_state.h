#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/service_output.h"

namespace kt1 {

// The XMega variables window: the interface's symbol map, the name lookup and the 02 BB reads
// of a variable relative to a block's base or at an absolute address.
class XMegaWindow {
  public:
    static constexpr size_t kMaxSymbols = 2000;
    static constexpr size_t kNameLength = 12;
    // A map's lines are a few dozen characters and its file well under a megabyte; these
    // bound what a wrong file (no line ends, a device) can cost.
    static constexpr size_t kMaxMapLine = 4096;
    static constexpr size_t kMaxMapBytes = 16u << 20;
    static constexpr int kBlocks = 8;
    static constexpr std::string_view kBlockNames[kBlocks] = {
        "s9rmba", "s9rmbb", "s9rmbc", "s9rmbd", "s9rmbe", "s9rmbf", "s9rmbg", "s9rmbh"};
    static constexpr int kParams = 32;
    // Offset within the block, a blank and the variable's name.
    static constexpr std::string_view kParamItems[kParams] = {
        "0 pozdta",  "4 tally",       "5 s9status",     "6 s9stat2",    "7 syncerr",
        "8 s9frm",   "11 ardycmd",    "12 rdycmd",      "20 s9stat3",   "21 s9stat4",
        "22 s9std",  "23 namevec",    "25 rqpoll",      "26 statofst",  "27 s9q1f",
        "30 s9q2f",  "33 s9ok",       "34 ackwait",     "35 lasttally", "36 spd16",
        "37 newpoz", "38 s9txrxflag", "39 s9change",    "40 s9inout",   "41 lcdtcmd",
        "42 delrec", "49 locatefrms", "52 cmdinterval", "53 spmode",    "54 tdatalen",
        "55 tcmd",   "56 tdata"};

    struct Symbol {
        std::string name;     // at most 12 characters
        std::string address;  // 4 hexadecimal characters as the map writes them
    };

    explicit XMegaWindow(std::string mapPath = "/atmel/prog/xmega/xmega.map")
        : mapPath_(std::move(mapPath)) {}

    const std::string& mapPath() const { return mapPath_; }
    void setMapPath(std::string path) { mapPath_ = std::move(path); }

    // Reads the map: DSEG lines only, 2000 entries at most, names cut to 12 characters, the
    // value's 5th to 8th characters as the address. Then the two base fields follow the map.
    // A file that cannot be read is reported with its path and the system's reason, a file with
    // a line over kMaxMapLine characters or over kMaxMapBytes before its 2000th entry with its
    // path and the limit; either way the table and fields keep what they had. True when the
    // file was read.
    bool loadMap(ServiceOutput& out);
    // The window became the active window: the first block, then the map again.
    void restartFromFirstBlock(ServiceOutput& out);

    // "ADDR NAME" of the first symbol whose name begins with the text; empty for a text of 2
    // characters or fewer, or when none does.
    std::string lookup(std::string_view name) const;
    const std::vector<Symbol>& symbols() const { return symbols_; }

    // --- Interface group ---
    int block() const { return block_; }
    // A block chosen from the list: the base becomes its address.
    void setBlock(int index);
    // The base address, the chosen variable and the virtual machine's base, as typed.
    const std::string& s9rmbaaddr() const { return s9rmbaaddr_; }
    void setS9rmbaaddr(std::string text) { s9rmbaaddr_ = std::move(text); }
    const std::string& s9param() const { return s9param_; }
    void setS9param(std::string text) { s9param_ = std::move(text); }
    const std::string& vmcn() const { return vmcn_; }
    void setVmcn(std::string text) { vmcn_ = std::move(text); }
    const std::string& remembered(int which) const {
        return remembered_[static_cast<size_t>(which % 3)];
    }
    const std::string& label8() const { return label8_; }
    // Button4-6 and Button14: the variable's text into a remembered label.
    void rememberParam(int which) { remembered_[static_cast<size_t>(which % 3)] = s9param_; }
    void rememberVirtual() { label8_ = s9param_; }
    // iface0, Button1-3, Button13: 02 BB for base + the variable's offset.
    void readParameter(ServiceOutput& out) { readRelative(s9rmbaaddr_, s9param_, out); }
    void readRemembered(int which, ServiceOutput& out) {
        readRelative(s9rmbaaddr_, remembered_[static_cast<size_t>(which % 3)], out);
    }
    void readVirtual(ServiceOutput& out) { readRelative(vmcn_, label8_, out); }

    // --- Absolute group ---
    const std::string& absaddr() const { return absaddr_; }
    void setAbsaddr(std::string text) { absaddr_ = std::move(text); }
    const std::string& absRemembered(int which) const {
        return absRemembered_[static_cast<size_t>(which % 3)];
    }
    // A name typed in the absolute field: it is looked up into absaddr.
    void setEdit1(std::string_view text);
    // Button10-12: "$" + absaddr into a remembered label.
    void rememberAbsolute(int which) {
        absRemembered_[static_cast<size_t>(which % 3)] = "$" + absaddr_;
    }
    // absolute0: 02 BB for "$" + absaddr; Button7-9: for a remembered label.
    void readAbsoluteAddress(ServiceOutput& out) { readAbsolute("$" + absaddr_, out); }
    void readAbsoluteRemembered(int which, ServiceOutput& out) {
        readAbsolute(absRemembered_[static_cast<size_t>(which % 3)], out);
    }

    // "Xmega" until the first read, then "Xmega $" and the address read.
    const std::string& caption() const { return caption_; }

  private:
    void readRelative(std::string_view base, std::string_view variable, ServiceOutput& out);
    void readAbsolute(std::string_view text, ServiceOutput& out);
    void send(uint32_t address, ServiceOutput& out);

    std::string mapPath_;
    std::vector<Symbol> symbols_;
    std::string s9rmbaaddr_ = "$26da";
    std::string s9param_ = "8 s9frm";
    std::array<std::string, 3> remembered_ = {"Label1", "Label2", "Label3"};
    std::string vmcn_ = "$264d";
    std::string label8_ = "Label8";
    std::string absaddr_ = "251e allstat";
    std::array<std::string, 3> absRemembered_ = {"Label4", "Label5", "Label6"};
    int block_ = 0;
    std::string caption_ = "Xmega";
};

}  // namespace kt1
