#pragma once

#include <QObject>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/base/read_stamp.h"

namespace kt1 {

class Host;

// Byte-to-screen latency: how long read bytes wait until the window paints what they
// changed, in 0.1 ms steps up to 2 s (longer waits count as 2 s).
class LatencyHistogram {
  public:
    void add(int64_t ns);
    uint64_t count() const { return count_; }
    // The latency in milliseconds below which this share (0..1) of the samples lie.
    double percentileMs(double share) const;

  private:
    static constexpr int kBuckets = 20000;
    std::array<uint32_t, kBuckets> buckets_{};
    uint64_t count_ = 0;
};

// Where the reads of one kind of receiver go: receiver `source` (a tap's 0 or 1, else 0), the
// bytes, the stamp of the read, and whether the next read of the same pass goes to this sink
// too (a tap merges what its two receivers read together).
using ReadSink = std::function<void(int source, const uint8_t* bytes, size_t n,
                                    const ReadStamp& stamp, bool moreInPass)>;

// Collects what the links read during one turn of the event loop and feeds it on in one pass
// before the loop waits again, in the order the reads returned. Each read keeps the stamp it
// was taken with, so its frames carry the same times as if they had been handled at once.
class ReadBatcher : public QObject {
    Q_OBJECT
  public:
    explicit ReadBatcher(const Host& host, QObject* parent = nullptr);

    // Registers a sink; the number returned names it to add().
    int addSink(ReadSink sink);
    // Takes a read for a sink, stamped now; it gets it before the loop waits for more.
    void add(int sink, int source, const uint8_t* bytes, size_t n);
    // The same for a read stamped when it returned (on a reader of its own).
    void add(int sink, int source, const uint8_t* bytes, size_t n, const ReadStamp& stamp);
    // Feeds every read taken so far on now.
    void drain();

    // The window has started to paint what the reads fed so far changed: their latency is
    // counted (only while measuring).
    void shown();
    void setMeasuring(bool on) { measuring_ = on; }
    const LatencyHistogram& latency() const { return latency_; }

  signals:
    // Reads were fed on (once per loop turn at most).
    void fed();

  private:
    struct Read {
        size_t end;  // where its bytes end in Reads::bytes
        int sink;
        int source;
        ReadStamp stamp;
    };
    // Reads with their bytes back to back.
    struct Reads {
        std::vector<uint8_t> bytes;
        std::vector<Read> reads;
    };

    // A read of the pass being fed and where its bytes begin.
    struct Place {
        size_t read;
        size_t begin;
    };

    const Host& host_;
    std::vector<ReadSink> sinks_;
    std::vector<Place> order_;
    // Taken and not yet fed; and the ones being fed (kept to reuse their memory).
    Reads pending_;
    Reads feeding_;
    bool draining_ = false;
    bool immediate_ = false;
    bool measuring_ = false;
    // Read stamps (steady, microseconds) of bytes fed but not yet painted.
    std::vector<int64_t> unshown_;
    LatencyHistogram latency_;
};

}  // namespace kt1
