// The capture reader on arbitrary files: it never fails on content, every byte it hands out
// lies inside the file, it ends, and frame blocks cut from what it reads are whole frames or
// marked skipped. A file the writer made from those blocks reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/base/frame.h"
#include "engine/capture/frame_blocks.h"
#include "engine/capture/pcapng.h"
#include "engine/session/session.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt1;
    std::vector<uint8_t> copy(data, data + size);
    std::FILE* f = size ? fmemopen(copy.data(), size, "rb") : std::fopen("/dev/null", "rb");
    if (!f) return 0;
    CaptureReader reader(f);
    std::vector<CaptureBlock> frames;
    FrameBlocks cut([&](const CaptureBlock& b) { frames.push_back(b); });
    fuzz::FuzzHost host;
    Session session(host);
    session.addListener(cut);
    session.beginReplay(reader.linkName());
    CaptureBlock block;
    size_t total = 0;
    while (reader.next(block)) {
        total += block.bytes.size();
        if (total > size) __builtin_trap();
        session.replayBlock(block);
    }
    session.endReplay();
    session.endOfInput();
    std::fclose(f);

    PcapngEncoder encoder;
    std::vector<uint8_t> file;
    encoder.section(file, reader.linkName());
    for (const CaptureBlock& b : frames) {
        if (!b.skipped &&
            (b.bytes.size() < 3 || static_cast<size_t>(frameLength(b.bytes[0])) != b.bytes.size() ||
             checksum(b.bytes.data(), b.bytes.size() - 1) != b.bytes.back())) {
            __builtin_trap();
        }
        encoder.packet(file, b.timeUs, b.bytes.data(), b.bytes.size(), b.direction, b.skipped);
    }
    std::FILE* back = fmemopen(file.data(), file.size(), "rb");
    CaptureReader again(back);
    size_t i = 0;
    while (again.next(block)) {
        if (i >= frames.size() || block.bytes != frames[i].bytes ||
            block.direction != frames[i].direction || block.skipped != frames[i].skipped) {
            __builtin_trap();
        }
        ++i;
    }
    std::fclose(back);
    if (i != frames.size() || again.truncated() || !again.error().empty()) __builtin_trap();
    return 0;
}
