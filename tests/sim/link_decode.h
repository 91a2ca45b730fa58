#pragma once

#include <cstdint>
#include <vector>

#include "engine/link/frame_assembler.h"

namespace kt1::sim {

// What an analyser's assembler makes of the bytes that crossed, with the time each frame's
// first and last byte crossed.
struct Decoded : FrameSink {
    struct Entry {
        Frame frame;
        int64_t firstUs;
        int64_t lastUs;
    };
    std::vector<Entry> frames;
    std::vector<uint8_t> skippedBytes;
    void parseinput(const Frame& f, const FrameTimes&) override { frames.push_back({f, 0, 0}); }
    void skipped(uint8_t b, const ByteTime&) override { skippedBytes.push_back(b); }
};

inline Decoded decode(const std::vector<uint8_t>& bytes,
                      const std::vector<int64_t>* times = nullptr) {
    Decoded d;
    FrameAssembler a;
    // Byte by byte, so each frame's end is the byte just put in.
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t before = d.frames.size();
        a.receive(&bytes[i], 1, ReadStamp{}, d);
        if (times && d.frames.size() > before) {
            auto& e = d.frames.back();
            e.lastUs = (*times)[i];
            e.firstUs = (*times)[i + 1 - static_cast<size_t>(e.frame.length)];
        }
    }
    return d;
}

}  // namespace kt1::sim
