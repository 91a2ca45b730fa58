#pragma once

#include <QObject>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kt1 {

class Analyser;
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

// Collects what the links read during one turn of the event loop and feeds it to the
// analyser in one pass before the loop waits again. Each read keeps the wall-clock time it was
// read at, so its frames carry the same stamps as if they had been handled at once.
class ReadBatcher : public QObject {
    Q_OBJECT
  public:
    ReadBatcher(Analyser& analyser, Host& host, QObject* parent = nullptr);

    // Takes a read; the analyser gets it before the loop waits for more.
    void add(const uint8_t* bytes, size_t n);
    // Feeds every read taken so far to the analyser now.
    void drain();

    // The window has started to paint what the reads fed so far changed: their latency is
    // counted (only while measuring).
    void shown();
    void setMeasuring(bool on) { measuring_ = on; }
    const LatencyHistogram& latency() const { return latency_; }

  signals:
    // Reads were fed to the analyser (once per loop turn at most).
    void fed();

  private:
    struct Read {
        size_t end;        // where its bytes end in bytes_
        int64_t wallMs;    // the engine's stamp for its frames
        int64_t steadyNs;  // when it was read, for the latency
    };

    // Reads with their bytes back to back, each read's bytes ending at its `end`.
    struct Reads {
        std::vector<uint8_t> bytes;
        std::vector<Read> reads;
    };

    Analyser& analyser_;
    Host& host_;
    // Taken and not yet fed; and the ones being fed (kept to reuse their memory).
    Reads pending_;
    Reads feeding_;
    bool draining_ = false;
    bool immediate_ = false;
    bool measuring_ = false;
    // Read times of bytes fed but not yet painted.
    std::vector<int64_t> unshown_;
    LatencyHistogram latency_;
};

}  // namespace kt1
