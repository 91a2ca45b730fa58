#pragma once

#include <cstdint>

namespace kt1 {

// The kinds of link a program reaches the analyser interface over. None: no link chosen.
enum class LinkType : uint8_t { None, Serial, Tcp, Udp, Tap, Pty };

}  // namespace kt1
