#include "engine/link/tap_merger.h"

#include <cstring>

namespace kt1 {

void TapMerger::receive(int side, const uint8_t* bytes, size_t n, int64_t stampMicros) {
    Side& s = sides_[side ? 1 : 0];
    for (size_t i = 0; i < n; ++i) {
        if (s.length == 0) s.firstStamp = stampMicros;
        s.bytes[static_cast<size_t>(s.length++)] = bytes[i];
        cut(s, stampMicros);
    }
}

void TapMerger::cut(Side& s, int64_t stampMicros) {
    while (s.length > 0) {
        const int want = frameLength(s.bytes[0]);
        if (s.length < want) return;
        const bool zero = s.bytes[0] == 0 && s.bytes[1] == 0 && s.bytes[2] == 0;
        if (!zero && checksum(s.bytes.data(), static_cast<size_t>(want - 1)) ==
                         s.bytes[static_cast<size_t>(want - 1)]) {
            sink_.deliver(s.bytes.data(), 1, s.firstStamp);
            sink_.deliver(s.bytes.data() + 1, static_cast<size_t>(want - 1), stampMicros);
            s.length = 0;
            return;
        }
        // Not a frame: the first byte goes on alone and the rest is looked at again.
        sink_.deliver(s.bytes.data(), 1, s.firstStamp);
        std::memmove(s.bytes.data(), s.bytes.data() + 1, static_cast<size_t>(s.length - 1));
        --s.length;
    }
}

}  // namespace kt1
