#pragma once

#include <string>
#include <string_view>

#include "engine/base/frame.h"
#include "engine/protocol/dialect.h"

namespace kt1 {

// What a frame's name depends on besides its bytes.
struct NamingContext {
    // The last position was drop-frame (the device type's name shows it).
    bool dropFrame = false;
    // The DD35 clip window is shown: 20 82 is then one of its commands.
    bool dd35Shown = false;
    // A transport command the vocabulary does not list is named by this line (the frame's
    // trace line as the trace step left it).
    std::string_view frameLine;
    // The link's dialect: its own codes are named before the core vocabulary's.
    Dialect dialect = Dialect::Sony;
};

// A short command that acts on the machine: its name goes to the Last Command label and the
// command trace. Naming takes requests out again.
bool isActionCommand(const Frame& frame);

// Names the frame into `name`, which the caller empties first: a listed code gets its whole
// text, an unlisted one leaves `name` as it was. Returns true for a command that acts on the
// machine (requests, replies and unnamed groups do not). The one entry point to the
// vocabulary: the analyser, the dissector generator, the vocabulary listing and the tests
// all name frames through it.
bool nameFrame(const Frame& frame, const NamingContext& context, std::string& name);

// A command's name as a window's hint gives it: the clip window taken as hidden, trailing
// blanks cut, empty for a code the vocabulary does not list.
std::string commandName(const Frame& frame);

}  // namespace kt1
