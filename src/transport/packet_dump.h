#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace kt1 {

// The monitor's dump line cuts at this many characters, so a large read costs one short line.
inline constexpr int kDumpLineLimit = 255;

// "TCP: " / "UDP: " followed by two upper-case hex digits and a blank per byte, cut at
// kDumpLineLimit characters.
QString dumpLine(const char* prefix, const uint8_t* bytes, size_t n);

}  // namespace kt1
