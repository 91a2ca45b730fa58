#include "tools/ctl_words.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>

#include "engine/base/hex.h"
#include "tools/option_parser.h"

namespace kt1 {

namespace {

// The words of one command, read from the front.
class Cursor {
  public:
    Cursor(const std::vector<std::string>& words, size_t& i) : words_(words), i_(i) {}
    bool more() const { return i_ < words_.size(); }
    const std::string& peek() const { return words_[i_]; }
    const std::string& take() { return words_[i_++]; }
    // The next word, or an error naming what `command` needs.
    std::string take(std::string_view command, std::string_view what, std::string& out) {
        if (!more()) return "'" + std::string(command) + "' needs " + std::string(what);
        out = take();
        return {};
    }
    size_t at() const { return i_; }

  private:
    const std::vector<std::string>& words_;
    size_t& i_;
};

struct Word;
// Reads the words after the command's name into `step` (a fresh step of the command's line);
// may instead append steps of its own or change those already made (expect).
using Parse = std::string (*)(const Word& word, Cursor& in, CtlStep& step,
                              std::vector<CtlStep>& steps);

struct Word {
    std::string_view name;
    std::string_view usage;  // what follows the name in the help
    std::string_view help;   // empty: listed on the line of the word before
    Parse parse;             // null: a second help line of the word before
    uint8_t cmd1 = 0;
    uint8_t cmd2 = 0;
    bool scriptOnly = false;
};

struct Bit {
    const char* name;
    int byte;
    uint8_t mask;
};

constexpr Bit kBits[] = {
    {"local", 0, 0x01},   {"play", 1, 0x01},  {"record", 1, 0x02}, {"ff", 1, 0x04},
    {"rew", 1, 0x08},     {"eject", 1, 0x10}, {"stop", 1, 0x20},   {"tension", 1, 0x40},
    {"standby", 1, 0x80}, {"cued", 2, 0x01},  {"still", 2, 0x02},
};

struct Source {
    const char* name;
    uint8_t flag;
    int cmd2;  // the reply's CMD-2 after 74; -1 any corrected source
};

constexpr Source kSources[] = {
    {"ltc", 0x01, 0x04},    {"vitc", 0x02, 0x06},   {"auto", 0x03, -1},
    {"timer1", 0x04, 0x00}, {"timer2", 0x08, 0x01},
};

uint8_t bcd(int v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

int fromBcd(uint8_t b) {
    return (b >> 4) * 10 + (b & 0x0F);
}

std::string parseFixed(const Word& w, Cursor&, CtlStep& step, std::vector<CtlStep>&) {
    step.frame = Frame::make(w.cmd1, w.cmd2);
    return {};
}

std::string parseStatus(const Word&, Cursor&, CtlStep& step, std::vector<CtlStep>&) {
    step.frame = Frame::make(0x61, 0x20, {0x0F});
    step.expect = CtlStep::Expect::Reply;
    step.expectCmd1 = 0x7F;
    step.expectCmd2 = 0x20;
    return {};
}

std::string parseType(const Word&, Cursor&, CtlStep& step, std::vector<CtlStep>&) {
    step.frame = Frame::make(0x00, 0x11);
    step.expect = CtlStep::Expect::Reply;
    step.expectCmd1 = 0x12;
    step.expectCmd2 = 0x11;
    return {};
}

std::string parseStandby(const Word& w, Cursor& in, CtlStep& step, std::vector<CtlStep>&) {
    std::string a;
    if (std::string e = in.take(w.name, "on or off", a); !e.empty()) return e;
    if (a != "on" && a != "off") return "standby takes on or off, not '" + a + "'";
    step.frame = Frame::make(0x20, a == "on" ? 0x05 : 0x04);
    return {};
}

std::string takeTimecode(std::string_view command, Cursor& in, CtlStep& step) {
    std::string a;
    if (std::string e = in.take(command, "a timecode HH:MM:SS:FF", a); !e.empty()) return e;
    const auto tc = parseTimecode(a);
    if (!tc) return std::string(command) + ": " + tc.error;
    step.hasTimecode = true;
    step.typed = *tc.value;
    return {};
}

std::string parseCue(const Word& w, Cursor& in, CtlStep& step, std::vector<CtlStep>&) {
    if (std::string e = takeTimecode(w.name, in, step); !e.empty()) return e;
    const TypedTimecode& t = step.typed;
    step.frame =
        Frame::make(0x24, 0x31, {bcd(t.frames), bcd(t.seconds), bcd(t.minutes), bcd(t.hours)});
    return {};
}

std::string parseSpeed(const Word& w, Cursor& in, CtlStep& step, std::vector<CtlStep>&) {
    std::string a;
    if (std::string e = in.take(w.name, "a speed [-]N", a); !e.empty()) return e;
    const bool reverse = !a.empty() && a[0] == '-';
    long long n = 0;
    if (!parseDecimal(reverse ? a.substr(1) : a, 0, 255, n))
        return std::string(w.name) + " takes a speed from -255 to 255, not '" + a + "'";
    step.frame = Frame::make(w.cmd1, static_cast<uint8_t>(w.cmd2 + (reverse ? 0x10 : 0)),
                             {static_cast<uint8_t>(n)});
    return {};
}

// Each source named makes a request of its own; none named asks for LTC.
std::string parseTimecodeRequest(const Word& w, Cursor& in, CtlStep& step,
                                 std::vector<CtlStep>& steps) {
    auto request = [&](const Source& s, std::string text) {
        CtlStep r = step;
        r.text = std::move(text);
        r.frame = Frame::make(0x61, 0x0C, {s.flag});
        r.expect = CtlStep::Expect::Reply;
        r.expectCmd1 = 0x74;
        r.expectCmd2 = s.cmd2;
        steps.push_back(r);
    };
    bool named = false;
    while (in.more()) {
        const Source* found = nullptr;
        for (const Source& s : kSources) {
            if (in.peek() == s.name) found = &s;
        }
        if (!found) break;
        request(*found, std::string(w.name) + " " + in.take());
        named = true;
    }
    if (!named) request(kSources[0], std::string(w.name));
    return {};
}

std::string parseRaw(const Word&, Cursor& in, CtlStep& step, std::vector<CtlStep>&) {
    uint8_t bytes[kMaxFrameLength] = {};
    size_t count = 0;
    size_t want = 2;
    while (count < want) {
        if (!in.more()) return "raw needs CMD-1, CMD-2 and the data CMD-1 promises";
        const auto b = parseHexByte(in.peek());
        if (!b) return "raw: '" + in.peek() + "': " + b.error;
        in.take();
        bytes[count++] = *b.value;
        if (count == 1) want = 2 + (bytes[0] & 0x0F);
    }
    Frame f = Frame::make(bytes[0], bytes[1]);
    for (size_t k = 2; k < count; ++k) f.bytes[k] = bytes[k];
    f.bytes[count] = checksum(f.bytes.data(), count);
    step.frame = f;
    step.expect = CtlStep::Expect::NotNak;
    return {};
}

std::string parseWait(const Word& w, Cursor& in, CtlStep& step, std::vector<CtlStep>&) {
    std::string what;
    if (std::string e = in.take(w.name, "timecode >= TC or status BIT", what); !e.empty()) return e;
    std::string a;
    if (what == "timecode") {
        if (std::string e = in.take("wait timecode", ">= and a timecode", a); !e.empty()) return e;
        if (a != ">=") return "wait timecode takes >= TC, not '" + a + "'";
        if (std::string e = takeTimecode("wait timecode", in, step); !e.empty()) return e;
        const TypedTimecode& t = step.typed;
        step.kind = CtlStep::Kind::WaitTimecode;
        step.timecode = timecodeOrder(bcd(t.frames), bcd(t.seconds), bcd(t.minutes), bcd(t.hours));
        return {};
    }
    if (what != "status") return "wait takes timecode >= TC or status BIT, not '" + what + "'";
    if (std::string e = in.take("wait status", "a status bit", a); !e.empty()) return e;
    step.kind = CtlStep::Kind::WaitStatus;
    for (const Bit& b : kBits) {
        if (a == b.name) {
            step.statusByte = b.byte;
            step.statusMask = b.mask;
            return {};
        }
    }
    if (a.size() == 3 && a[1] == '.' && a[0] >= '0' && a[0] <= '9' && a[2] >= '0' && a[2] <= '7') {
        step.statusByte = a[0] - '0';
        step.statusMask = static_cast<uint8_t>(1 << (a[2] - '0'));
        return {};
    }
    return "wait status: no status bit '" + a + "'";
}

std::string parseSleep(const Word& w, Cursor& in, CtlStep& step, std::vector<CtlStep>&) {
    std::string a;
    if (std::string e = in.take(w.name, "milliseconds", a); !e.empty()) return e;
    long long ms = 0;
    if (!parseDecimal(a, 0, 3'600'000, ms)) return "sleep takes milliseconds, not '" + a + "'";
    step.kind = CtlStep::Kind::Sleep;
    step.ms = static_cast<int>(ms);
    return {};
}

// Sets what the command of an earlier line must get; the whole rest of the line is its.
std::string parseExpect(const Word&, Cursor& in, CtlStep&, std::vector<CtlStep>& steps) {
    std::vector<std::string> args;
    while (in.more()) args.push_back(in.take());
    if (steps.empty() || steps.back().kind != CtlStep::Kind::Send)
        return "expect follows a command that is sent";
    CtlStep& s = steps.back();
    if (args.size() == 1 && args[0] == "ack") {
        s.expect = CtlStep::Expect::Ack;
        return {};
    }
    if (!args.empty() && args[0] == "nak" && args.size() <= 2) {
        s.expect = CtlStep::Expect::Nak;
        s.expectReason = -1;
        if (args.size() == 2) {
            const auto r = parseHexByte(args[1]);
            if (!r) return "expect nak takes a reason as two hex digits: " + r.error;
            s.expectReason = *r.value;
        }
        return {};
    }
    if (args.size() == 2) {
        const auto c1 = parseHexByte(args[0]);
        const auto c2 = parseHexByte(args[1]);
        if (c1 && c2) {
            s.expect = CtlStep::Expect::Reply;
            s.expectCmd1 = *c1.value;
            s.expectCmd2 = *c2.value;
            return {};
        }
    }
    return "expect takes ack, nak [REASON] or a reply's two bytes (74 04)";
}

constexpr Word kWords[] = {
    {"play", "", "transport", parseFixed, 0x20, 0x01},
    {"stop", "", "", parseFixed, 0x20, 0x00},
    {"ff", "", "", parseFixed, 0x20, 0x10},
    {"rew", "", "", parseFixed, 0x20, 0x20},
    {"eject", "", "", parseFixed, 0x20, 0x0F},
    {"standby", "on|off", "standby", parseStandby},
    {"cue", "HH:MM:SS:FF", "locate (cue up) to the timecode", parseCue},
    {"jog", "", "speed byte N (0-255); - runs in reverse", parseSpeed, 0x21, 0x11},
    {"var", "", "", parseSpeed, 0x21, 0x12},
    {"shuttle", "[-]N", "", parseSpeed, 0x21, 0x13},
    {"status", "", "the 15 first status bytes (61 20 0F)", parseStatus},
    {"timecode", "[ltc|vitc|auto|timer1|timer2]...",
     "the position (default ltc), one request a source", parseTimecodeRequest},
    {"type", "", "the device type (00 11)", parseType},
    {"raw", "HEX...", "CMD-1, CMD-2 and the data CMD-1 promises; checksum added", parseRaw},
    {"wait", "timecode >= HH:MM:SS:FF", "poll the timecode until it is reached", parseWait},
    {"wait", "status BIT",
     "poll the status until the bit is set: local, play,\nrecord, ff, rew, eject, stop, tension, "
     "standby, cued,\nstill, or BYTE.BIT (2.0 is byte 2, bit 0)",
     nullptr},
    {"sleep", "MS", "wait, sending nothing", parseSleep},
    {"expect", "ack | nak [REASON] | XX YY", "the answer the command above must get", parseExpect,
     0, 0, true},
};

std::string join(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string out;
    for (size_t k = from; k < to && k < words.size(); ++k) {
        if (!out.empty()) out += ' ';
        out += words[k];
    }
    return out;
}

}  // namespace

Motion motionOf(const Frame& command) {
    if (command.length == 0 || (command.cmd1() >> 4) != 2) return Motion::None;
    if (command.cmd1() == 0x20 && command.cmd2() == 0x00) return Motion::Stops;
    if (command.cmd1() == 0x20 && (command.cmd2() == 0x04 || command.cmd2() == 0x05))
        return Motion::None;  // standby: the drum, not the tape
    return Motion::Starts;
}

int64_t timecodeOrder(uint8_t frames, uint8_t seconds, uint8_t minutes, uint8_t hours) {
    return int64_t{fromBcd(hours & 0x3F)} * 108000 + fromBcd(minutes & 0x7F) * 1800 +
           fromBcd(seconds & 0x7F) * 30 + fromBcd(frames & 0x3F);
}

std::string timecodeLabelError(const TypedTimecode& t, int fps, bool dropFrame) {
    char text[160];
    if (fps > 0 && t.frames >= fps) {
        std::snprintf(text, sizeof text, "no frame %02d at %d fps (frames 00 to %02d)", t.frames,
                      fps, fps - 1);
        return text;
    }
    if (fps == 30 && dropFrame && t.frames < 2 && t.seconds == 0 && t.minutes % 10 != 0) {
        std::snprintf(text, sizeof text,
                      "no such label at 29.97 drop-frame (frames 00 and 01 are skipped at the "
                      "start of each minute but every tenth; %02d:%02d:00:02 is the first)",
                      t.hours, t.minutes);
        return text;
    }
    return {};
}

std::string parseWords(const std::vector<std::string>& words, size_t& i, int line, bool script,
                       std::vector<CtlStep>& steps) {
    const size_t start = i;
    Cursor in(words, i);
    const std::string& name = in.take();
    const Word* word = nullptr;
    for (const Word& w : kWords) {
        if (w.parse && name == w.name && (script || !w.scriptOnly)) {
            word = &w;
            break;
        }
    }
    if (!word) {
        if (name == "expect") return "expect is a script line: it follows a command in --script";
        return "unknown command '" + name + "'";
    }
    CtlStep step;
    step.line = line;
    const size_t before = steps.size();
    if (std::string e = word->parse(*word, in, step, steps); !e.empty()) return e;
    if (word->scriptOnly || steps.size() != before) return {};  // the parser placed its steps
    step.text = join(words, start, in.at());
    steps.push_back(step);
    return {};
}

std::string parseCommandLine(const std::vector<std::string>& words, std::vector<CtlStep>& steps) {
    for (size_t i = 0; i < words.size();) {
        const size_t before = steps.size();
        if (std::string e = parseWords(words, i, 0, false, steps); !e.empty()) return e;
        // On the command line a request is named by its place.
        for (size_t k = before; k < steps.size(); ++k) steps[k].line = static_cast<int>(k) + 1;
    }
    return {};
}

std::string parseScript(const std::string& text, std::vector<CtlStep>& steps) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
        std::istringstream ws(raw);
        std::vector<std::string> words;
        for (std::string w; ws >> w;) words.push_back(w);
        if (words.empty()) continue;
        const std::string where = "line " + std::to_string(line) + ": ";
        size_t i = 0;
        if (std::string e = parseWords(words, i, line, true, steps); !e.empty()) return where + e;
        if (i != words.size()) return where + "one command a line; '" + words[i] + "' is left over";
    }
    return {};
}

std::string commandHelp() {
    std::string out = "commands (several run in order):\n";
    auto entry = [&out](const std::string& usage, std::string_view help) {
        constexpr size_t kColumn = 37;
        std::string line = "  " + usage;
        // A long usage has its help on the lines below.
        if (line.size() >= kColumn) line += "\n";
        line.resize(line.size() >= kColumn ? line.size() + kColumn : kColumn, ' ');
        for (char c : help)
            line += c == '\n' ? "\n" + std::string(kColumn, ' ') : std::string(1, c);
        out += line + "\n";
    };
    bool scriptLines = false;
    for (size_t k = 0; k < std::size(kWords);) {
        const Word& w = kWords[k];
        if (w.scriptOnly && !scriptLines) {
            out += "script lines: one command each, # comments, and\n";
            scriptLines = true;
        }
        // The words listed with this one: those after it without a help of their own.
        std::string names(w.name);
        std::string_view usage = w.usage;
        size_t next = k + 1;
        for (; next < std::size(kWords) && kWords[next].parse && kWords[next].help.empty();
             ++next) {
            names += std::string(" | ") + std::string(kWords[next].name);
            if (!kWords[next].usage.empty()) usage = kWords[next].usage;
        }
        entry(usage.empty() ? names : names + " " + std::string(usage), w.help);
        k = next;
    }
    return out;
}

std::string printable(const std::string& text) {
    std::string out;
    auto escape = [&out](unsigned char c) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    };
    for (size_t k = 0; k < text.size();) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out += static_cast<char>(c);
            ++k;
            continue;
        }
        // A whole UTF-8 sequence passes unless it encodes a C1 control (U+0080 to U+009F,
        // CSI among them); a stray byte is shown as its code.
        const size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool whole = n > 0 && k + n <= text.size();
        for (size_t m = 1; whole && m < n; ++m)
            whole = (static_cast<unsigned char>(text[k + m]) & 0xC0) == 0x80;
        if (whole && n == 2 && c == 0xC2 && static_cast<unsigned char>(text[k + 1]) < 0xA0)
            whole = false;
        if (!whole) {
            escape(c);
            ++k;
            continue;
        }
        out.append(text, k, n);
        k += n;
    }
    return out;
}

}  // namespace kt1
