#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/base/frame.h"

namespace kt1 {

// The command set a link speaks on top of the core table. `Sony` is the tape machine's: the
// odd groups are the machine's, group 8 and 9 the analyser interface's own. Video servers
// keep the core table and add their own: `Odetics` answers in groups 8 and 9 and takes
// commands in groups A and B; `Amp` adds playlist and clip commands in groups 2, 4, 8 and A
// and answers clip listings in group 8.
enum class Dialect : uint8_t { Sony, Odetics, Amp };

std::string_view dialectName(Dialect dialect);
// "sony", "odetics" or "amp"; nothing for any other text.
std::optional<Dialect> parseDialect(std::string_view text);

// Who sent the frame in this dialect.
Sender senderIn(Dialect dialect, const Frame& frame);

// The frame with its sender as the dialect has it (unchanged for `Sony`).
inline Frame turnedFor(Dialect dialect, const Frame& frame) {
    Frame f = frame;
    if (dialect != Dialect::Sony) f.sender = senderIn(dialect, frame);
    return f;
}

// Names a frame of the dialect's own vocabulary into `name` and returns true, setting
// `actionCommand` for a command that acts on the machine; returns false, leaving both as
// they were, for a frame the core vocabulary names.
bool nameInDialect(Dialect dialect, const Frame& frame, std::string& name, bool& actionCommand);

// Decides `auto`: watches the traffic for frames that only one dialect sends. Frames before
// the first such frame are read as `Sony`.
class DialectDetector {
  public:
    // The dialect after this frame: changes on a frame only another dialect sends.
    Dialect observe(const Frame& frame);
    Dialect dialect() const { return dialect_; }
    void reset() { dialect_ = Dialect::Sony; }

  private:
    Dialect dialect_ = Dialect::Sony;
};

}  // namespace kt1
