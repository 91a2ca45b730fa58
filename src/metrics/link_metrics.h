#pragma once

// Live figures of one link for Prometheus (kt1dump --metrics, kt1 --metrics). On the frame path
// the decoder only bumps plain integers (relaxed atomics, written by its thread alone) in arrays
// indexed by table and kind: no map, no floating point, no lock (but at a device-type reply,
// which is rare). The families are built from those integers on the HTTP server's own thread
// when a scrape asks, so a scrape never stops or slows the decoder.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/frame_listener.h"

namespace prometheus {
class Exposer;
struct MetricFamily;
}  // namespace prometheus

namespace kt1 {

class CommandTables;
class LineHealth;
class Session;
class StatusDecoder;

// Counters of one link, filled by the session's frame path and read by the exposition.
class LinkMetrics final : public FrameListener {
  public:
    // Upper bounds of the reply-time histogram, in seconds (+Inf follows).
    static constexpr std::array<int64_t, 11> kBucketMicros{1000,  2000,  4000,  6000,  8000,  10000,
                                                           12000, 16000, 25000, 50000, 100000};
    static constexpr std::array<double, 11> kReplyBuckets{0.001, 0.002, 0.004, 0.006, 0.008, 0.01,
                                                          0.012, 0.016, 0.025, 0.05,  0.1};
    static constexpr size_t kKinds = 16 * 256;  // group * 256 + CMD-2

    LinkMetrics(const Session& session, std::string link);
    ~LinkMetrics() override;
    LinkMetrics(const LinkMetrics&) = delete;
    LinkMetrics& operator=(const LinkMetrics&) = delete;

    void bytesIn(const uint8_t* bytes, size_t n, const ReadStamp& stamp) override;
    void frameHandled(const HandledFrame& handled) override;
    void byteSkipped(uint8_t byte) override;

    // The source ended: the link is down from now on. On the decoder's thread.
    void linkEnded();

    // Every family with its samples; safe on any thread while the decoder runs.
    std::vector<prometheus::MetricFamily> collect() const;

  private:
    // The bounds are few and a reply usually lands in the first ones: the sum and those share
    // the first cache line.
    struct alignas(64) ReplyHistogram {
        std::atomic<int64_t> sumMicros{0};
        std::array<std::atomic<uint64_t>, kReplyBuckets.size() + 1> buckets{};
    };
    // A kind's frames and its commands' reply times, side by side: a command and its reply
    // touch one line here.
    struct KindSlot {
        std::atomic<uint64_t> frames{0};
        std::atomic<ReplyHistogram*> replies{nullptr};  // made at the kind's first reply
    };
    static constexpr size_t kNakReasons = 9;  // the eight bits of DATA-1, then none set

    // What the analyser's line health counted by the end of the previous read: taken once a
    // read, not once a frame.
    void takeHealth();
    ReplyHistogram* firstReply(KindSlot& slot);
    // The rarer kinds of reply that carry a figure (status, Nak, device type).
    void replyWithFigure(const Frame& frame, uint8_t figure);

    const Session& session_;
    // The analyser's parts it reads, each made once with the analyser.
    const LineHealth& health_;
    const CommandTables& tables_;
    const StatusDecoder& statusDecoder_;
    const std::string link_;
    const int64_t startMicros_;

    // What every frame touches, in one cache line: the decoder's own state, then the figures
    // it writes for the exposition.
    struct alignas(64) {
        int64_t readMicros = 0;
        KindSlot* pending = nullptr;  // the command awaiting its reply, when stamped
        int64_t pendingMicros = 0;
        int noReplySeen = 0;
        std::array<std::atomic<uint64_t>, 3> perTable{};
        std::atomic<int64_t> lastFrameMicros{INT64_MIN};
    } hot_;
    // Written by the decoder, read by the exposition.
    std::array<KindSlot, kKinds> kinds_{};
    std::array<std::atomic<uint64_t>, kNakReasons> naks_{};
    std::array<std::atomic<int64_t>, 3> lineErrors_{};
    std::array<std::atomic<int64_t>, 3> breaches_{};  // of the controller's rules
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint64_t> late_{0};
    std::atomic<uint64_t> noReply_{0};
    std::atomic<int64_t> jumps_{0};
    std::atomic<int64_t> repeats_{0};
    std::atomic<bool> up_{false};
    static constexpr uint64_t kHavePosition = uint64_t{1} << 32;
    std::atomic<uint64_t> position_{0};  // the last label's four bytes, and kHavePosition
    std::atomic<uint64_t> fpsBits_{0};   // the timecode's frame rate, a double's bits
    static constexpr uint32_t kHaveStatus = uint32_t{1} << 24;
    std::atomic<uint32_t> statusBytes_{0};  // status bytes 0 to 2 as they came, and kHaveStatus
    // Decoder thread only: the histograms it made.
    std::vector<std::unique_ptr<ReplyHistogram>> owned_;

    // Rare changes and the exposition's cache of kind names.
    mutable std::mutex mutex_;
    std::string deviceType_;
    mutable std::map<size_t, std::string> kindNames_;
};

// A --metrics ADDR:PORT value: PORT alone means 127.0.0.1; the address is numeric IPv4.
// Empty when it is sound, else what is wrong; `listen` gets the server's form.
std::string parseMetricsAddress(const std::string& value, std::string& listen);

// A session's metrics: the counters as a listener of the session, served over HTTP at /metrics.
class MetricsServer {
  public:
    // Listens on `listen` (from parseMetricsAddress) and says where on standard error, after
    // the program's name; nullptr and the reason when it cannot.
    static std::unique_ptr<MetricsServer> serve(Session& session, const std::string& listen,
                                                const std::string& link, const char* program,
                                                std::string& error);
    ~MetricsServer();

    // The source ended. When it ended before the run's --seconds, the figures stay served
    // (the link shown down) until those seconds have passed or a signal asks to stop, so the
    // end of a link can be seen by the scrapes.
    void linkEnded(double runSeconds, bool early);
    // The port it listens on.
    int port() const;

  private:
    MetricsServer(Session& session, const std::string& link);
    class Collector;

    Session& session_;
    std::shared_ptr<Collector> collector_;
    std::unique_ptr<prometheus::Exposer> exposer_;
    int64_t startMicros_;
};

}  // namespace kt1
