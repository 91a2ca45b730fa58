#include "engine/app/analyser.h"

// Where frames meet the protocol's vocabulary: naming steps, the position display, the status
// decoder and the clip window's replies.

namespace kt1 {

void Analyser::nameFrame(int group) { (void)group; }

void Analyser::updposition() {}

void Analyser::buildstat() {}

void Analyser::dd35Reply() {}

void Analyser::statgridinit() {}

}  // namespace kt1
