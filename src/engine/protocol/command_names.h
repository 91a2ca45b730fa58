#pragma once

#include <string>
#include <string_view>

#include "engine/base/frame.h"

namespace kt1 {

// Names of the commands a controller sends (groups 0, 2, 4, 6, 8 and C). Each decoder either
// assigns `name` a whole new text or leaves it as it was; the caller empties it per frame.
// The buffers are reused, so naming a frame allocates nothing once they have grown.

// Group 0; 0X A0 is named by qxa0cmd, 0X A3 by a3cmd. A request clears `actionCommand`.
void lastcmd0(const Frame& frame, std::string& name, bool& actionCommand);
// Streamer sub-commands 0X A3, by DATA-1 (B0 to DC name as 00 to 2C).
void a3cmd(const Frame& frame, std::string& name);
// Group 2. A transport command the vocabulary does not list is named by the frame line as
// the trace step left it; 20 82 depends on whether the DD35 clip window is shown.
void lastcmd2(const Frame& frame, std::string& name, std::string_view frameLine, bool dd35Shown);
void lastcmd4(const Frame& frame, std::string& name);
void lastcmd6(const Frame& frame, std::string& name);
void lastcmd8(const Frame& frame, std::string& name);
// Group C. A request clears `actionCommand`.
void lastcmdC(const Frame& frame, std::string& name, bool& actionCommand);

}  // namespace kt1
