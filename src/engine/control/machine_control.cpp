#include "engine/control/machine_control.h"

namespace kt1 {

namespace {

int digit(std::string_view text, size_t place) {
    if (place == 0 || place > text.size()) return 0;
    const char c = text[place - 1];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

uint8_t bcd(std::string_view text, size_t place) {
    return static_cast<uint8_t>(digit(text, place) * 16 + digit(text, place + 1));
}

constexpr uint8_t kDropFrameFlag = 0x40;
constexpr uint8_t kAssemble = 0x20;
constexpr uint8_t kInsert = 0x40;

}  // namespace

void MachineControl::string2sony(std::string_view text, int position) {
    uint8_t frames = bcd(text, 10);
    if (dropInLocates_ && context_.dropFrame())
        frames = static_cast<uint8_t>(frames + kDropFrameFlag);
    const int at = position - 1;
    tx_.setByte(at, frames);
    tx_.setByte(at + 1, bcd(text, 7));
    tx_.setByte(at + 2, bcd(text, 4));
    tx_.setByte(at + 3, bcd(text, 1));
}

void MachineControl::press(const FixedButton& button) {
    for (int i = 0; i < button.count; ++i) tx_.setByte(i, button.bytes[static_cast<size_t>(i)]);
    if (button.tcAt) string2sony(loc1_, button.tcAt);
    tx_.sendcmd();
}

void MachineControl::Mark() {
    std::string_view text = context_.positionText();
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && text.back() == '*') text.remove_suffix(1);
    loc1_.assign(text);
    for (char& c : loc1_) {
        if (c == ';') c = ':';
    }
}

void MachineControl::rqid() {
    tx_.put(0x00, 0x11);
    tx_.sendcmd();
}

void MachineControl::recarm(int group, uint8_t bit) {
    if (group < 0 || group > 2) return;
    armBytes_[static_cast<size_t>(group)] ^= bit;
    // The format only ever grows to what the armed tracks need.
    if (armBytes_[2] != 0 && context_.trackArmType() < 2) context_.setTrackArmType(2);
    if (armBytes_[1] != 0 && context_.trackArmType() < 1) context_.setTrackArmType(1);
    const int type = context_.trackArmType();
    tx_.put(static_cast<uint8_t>(0x41 + type), 0x30,
            {armBytes_[0], armBytes_[1], armBytes_[2], 0, 0, 0, 0});
    polling_.restartCycle();
    const bool anyArmed = armBytes_[0] != 0 || armBytes_[1] != 0 || armBytes_[2] != 0;
    if (!(armBytes_[0] & kAssemble) && anyArmed)
        tx_.setByte(2, static_cast<uint8_t>(armBytes_[0] | kInsert));
    tx_.sendcmd();
}

void MachineControl::sendjogshut() {
    caption_ = "Machine Control " + std::to_string(jogSpeed_);
    static constexpr uint8_t kCmd2[] = {0x11, 0x13, 0x12, 0x38};
    uint8_t cmd2 = kCmd2[jogMode_ & 3];
    uint8_t data = jogSpeed_;
    if (jogMode_ == kProgPlay) {
        if (jogSpeed_ > 127) {
            cmd2 = 0x39;
            data = static_cast<uint8_t>(255 - jogSpeed_);
        }
    } else if (!jogForward_) {
        cmd2 = static_cast<uint8_t>(cmd2 + 0x10);
    }
    tx_.put(0x21, cmd2, {data});
    tx_.sendcmd();
}

void MachineControl::jogButton(int mode) {
    jogMode_ = mode & 3;
    sendjogshut();
}

void MachineControl::jogKey(char c) {
    switch (c) {
        case ',':
            jogForward_ = false;
            break;
        case '.':
            jogForward_ = true;
            break;
        case '-':
            --jogSpeed_;
            break;
        case '=':
            ++jogSpeed_;
            break;
        default:
            break;
    }
    sendjogshut();
}

void MachineControl::jogMenu(JogItem item) {
    auto mode = [this](int m, uint8_t speed) {
        if (jogMode_ == m) return;
        jogForward_ = true;
        jogMode_ = m;
        jogSpeed_ = speed;
        sendjogshut();
    };
    switch (item) {
        case JogItem::Jog:
            mode(kJog, 0);
            break;
        case JogItem::Shuttle:
            mode(kShuttle, 64);
            break;
        case JogItem::Variplay:
            mode(kVari, 64);
            break;
        case JogItem::ProgPlay:
            mode(kProgPlay, 0);
            break;
        case JogItem::Forward:
            jogForward_ = true;
            sendjogshut();
            break;
        case JogItem::Reverse:
            jogForward_ = false;
            sendjogshut();
            break;
        case JogItem::Increase:
            ++jogSpeed_;
            sendjogshut();
            break;
        case JogItem::Decrease:
            --jogSpeed_;
            sendjogshut();
            break;
    }
}

void MachineControl::resetJog() {
    jogForward_ = true;
    jogSpeed_ = 0;
}

void MachineControl::trackArmChoice(int value) {
    if (value < 0 || value > 3) return;
    trackArmMark_ = value;
    context_.setTrackArmType(value);
}

void MachineControl::timer200Choice() {
    timer200_ = !timer200_;
    intervalMs_ = timer200_ ? kTimer200Ms : kTimer40Ms;
}

}  // namespace kt1
