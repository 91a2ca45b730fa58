#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/base/frame.h"
#include "engine/base/frame_event.h"
#include "engine/base/read_stamp.h"

namespace kt1 {

// Merges what two plain serial receivers read, one on each wire pair of a link (the
// controller's transmit and the machine's transmit), into one stream in which every frame
// stands whole, in the order the frames completed. Each side is cut into frames on its own;
// a byte that cannot start a frame is passed on alone (the analyser skips it) and the bytes
// after it are looked at again, so a damaged frame costs that side nothing but itself. A
// frame is handed on whole, each of its bytes with the read it came in, so its times are its
// own bytes' times.
//
// Two receivers deliver on their own, so the tail of a reply can be read just after the next
// command although it ended first on the link. A frame that completes while the other side
// holds a frame begun before it waits for that one (unless that one has stalled: nothing more
// of it for kStallMicros). Reads that return together (both receivers ready at one wake-up)
// form a round: their stamps cannot tell which side's frame ended first, so the frames of a
// round go on in the order the link allows. A frame begun in an earlier read ended first;
// of two begun in different rounds the earlier goes first (a frame held back, or the bytes of
// a damaged one, keep their place); otherwise, after a command its reply comes first, after a
// reply the next command.
class TapMerger {
  public:
    class Sink {
      public:
        virtual ~Sink() = default;
        // Bytes of one read, `after` more bytes of that read behind the last of them.
        virtual void deliver(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                             int64_t after) = 0;
    };

    explicit TapMerger(Sink& sink) : sink_(sink) { round_.reserve(64); }

    // Bytes read by receiver `side` (0 or 1) at `stamp`. With moreInRound the other
    // receiver's read of the same round follows, and what both complete goes on after it.
    void receive(int side, const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                 bool moreInRound = false);
    // Hands on what the round's reads completed, as far as nothing has to wait.
    void flush();
    // The input ended: whatever waits goes on, the bytes a side still holds included.
    void finish();

    static constexpr int64_t kStallMicros = 10000;

  private:
    // A byte with the read it came in: `after` bytes of that read followed it.
    struct Byte {
        uint8_t value = 0;
        int64_t after = 0;
        uint64_t round = 0;
        ReadStamp stamp;
        int64_t steady() const { return byteTimeOf(stamp, after).steadyMicros; }
    };
    struct Side {
        std::array<Byte, kMaxFrameLength> bytes{};
        int length = 0;
        int64_t lastRead = kNoStamp;  // when its latest byte was read
    };
    // A whole frame, or a byte that starts none, waiting for the end of its round.
    struct Piece {
        std::array<Byte, kMaxFrameLength> bytes{};
        int length = 0;
        int side = 0;
        int64_t first = kNoStamp;   // its first byte's time
        uint64_t firstRound = 0;    // the round its first byte came in
        bool begunEarlier = false;  // its first byte came with an earlier read
        bool delivered = false;
    };
    void cut(int side);
    void keep(int side, int length);
    void deliver(Piece& p);
    // The other side holds a frame that began before p and may still end before it.
    bool mustWait(const Piece& p) const;
    void release(bool all);

    Sink& sink_;
    std::array<Side, 2> sides_{};
    std::vector<Piece> round_;
    bool afterCommand_ = false;  // the last frame handed on was the controller's
    uint64_t rounds_ = 0;
    int64_t latestStamp_ = kNoStamp;
};

}  // namespace kt1
