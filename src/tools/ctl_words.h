#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/frame.h"
#include "engine/protocol/typed_input.h"

namespace kt1 {

// One command of kt1ctl, from its command line or a script line.
struct CtlStep {
    enum class Kind { Send, WaitTimecode, WaitStatus, Sleep };
    // What answer counts as right.
    enum class Expect { Ack, Nak, Reply, NotNak };
    Kind kind = Kind::Send;
    std::string text;  // the words as written
    int line = 0;      // the script line, or the command's place on the command line
    Frame frame;
    Expect expect = Expect::Ack;
    int expectReason = -1;   // Nak: the reason it must carry, -1 any
    uint8_t expectCmd1 = 0;  // Reply
    int expectCmd2 = -1;     // Reply: -1 any of 74 04, 74 06, 74 14 (the corrected source)
    // Cue and wait timecode: the label as typed, checked against the machine's frame rate
    // before anything that carries it is sent.
    bool hasTimecode = false;
    TypedTimecode typed;
    int64_t timecode = 0;  // WaitTimecode: frames counted as HH*108000 + MM*1800 + SS*30 + FF
    int statusByte = 0;    // WaitStatus
    uint8_t statusMask = 0;
    int ms = 0;  // Sleep
};

// What a command does to the tape, as far as stopping it on the way out goes.
enum class Motion { None, Starts, Stops };
// Transport, cue and speed commands start the tape; Stop stops it; the rest leave it as it is.
Motion motionOf(const Frame& command);

// Timecode bytes (frames, seconds, minutes, hours, BCD) as a number that orders them.
int64_t timecodeOrder(uint8_t frames, uint8_t seconds, uint8_t minutes, uint8_t hours);

// Why the machine has no such label at `fps` frames a second (drop-frame: 29.97 fps labels,
// frames 00 and 01 skipped at each minute but every tenth); empty when it has.
std::string timecodeLabelError(const TypedTimecode& t, int fps, bool dropFrame);

// Every word of kt1ctl's commands, from the command line (`script` false) or one script line,
// goes through one table. Takes the command at words[i...] (moving i past it) and appends the
// requests it makes to `steps` (`timecode ltc vitc` makes two); an expect line (scripts only)
// sets what the last of `steps` must get. An error text when the words make no command.
std::string parseWords(const std::vector<std::string>& words, size_t& i, int line, bool script,
                       std::vector<CtlStep>& steps);
// The words of a whole command line, in order.
std::string parseCommandLine(const std::vector<std::string>& words, std::vector<CtlStep>& steps);
// Every command of a script: one a line, # comments, and expect lines that set what the
// command before them must get. An error names the line.
std::string parseScript(const std::string& text, std::vector<CtlStep>& steps);
// One line per command, and the usage of each, made from the table.
std::string commandHelp();

// Text fit for one line of a terminal: control characters (an escape sequence's ESC
// included) are shown as \xNN instead of acting on the terminal.
std::string printable(const std::string& text);

}  // namespace kt1
