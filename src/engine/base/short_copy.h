#pragma once

#include <cstddef>
#include <cstring>

namespace kt1 {

// Copies n bytes in words, without a call: the texts of the frame path (frame lines, names,
// JSON members) are a few dozen bytes, where a library copy costs more in its call than in
// its copying.
inline void copyShort(char* to, const char* from, size_t n) {
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

}  // namespace kt1
