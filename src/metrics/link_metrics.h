#pragma once

// Live figures of one link for Prometheus (kt1dump --metrics, kt1 --metrics). The frame path
// does not call it: the analyser keeps the counts (frames by table and kind, Naks, reply
// times, line health) for everyone. At a read, when 100 ms have passed since it last did, the
// decoder's thread copies what changed into a snapshot, and so it does when the link ends or
// has gone quiet; scrapes read only the snapshot, on the HTTP server's own thread. A scrape
// never stops the decoder: a publish that finds the snapshot being read waits for a later read.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/frame_listener.h"
#include "engine/health/reply_timing.h"
#include "engine/protocol/dialect.h"

namespace prometheus {
struct MetricFamily;
}  // namespace prometheus

namespace kt1 {

// The faults kt1dump captures incidents of (--on), as the metrics label them.
inline constexpr std::array<const char*, 6> kIncidentReasons{"nak",  "no-reply",   "late",
                                                             "jump", "line-error", "local"};

// What the captures leave for the metrics, written on the decoder's thread.
struct CaptureFigures {
    std::array<std::atomic<uint64_t>, kIncidentReasons.size()> incidents{};
    std::string incidentFolder;  // set before serving; empty without --incidents
    // The capture that holds the latest fault of each reason; guarded by files.
    std::array<std::string, kIncidentReasons.size()> lastFile;
    mutable std::mutex files;
    std::atomic<bool> recordingStopped{false};
    std::atomic<bool> incidentsStopped{false};
};

class Analyser;
class ScrapeServer;
class Session;

// The figures of one link, published from the session's decoder and read by the exposition.
class LinkMetrics final : public FrameListener {
  public:
    // Upper bounds of the reply-time histogram, in seconds (+Inf follows); whole milliseconds.
    static constexpr std::array<int64_t, 11> kBucketMillis{1, 2, 4, 6, 8, 10, 12, 16, 25, 50, 100};
    static_assert(kBucketMillis.back() <= DurationStats::kMillis);
    static constexpr std::array<double, 11> kReplyBuckets{0.001, 0.002, 0.004, 0.006, 0.008, 0.01,
                                                          0.012, 0.016, 0.025, 0.05,  0.1};
    static constexpr size_t kKinds = 16 * 256;  // group * 256 + CMD-2
    // How long the snapshot may lag a busy link.
    static constexpr int64_t kPublishMicros = 100'000;
    // A connected link is receiving while its last frame is no older than this.
    static constexpr int64_t kReceivingMicros = 5'000'000;

    LinkMetrics(const Session& session, std::string link);
    ~LinkMetrics() override;
    LinkMetrics(const LinkMetrics&) = delete;
    LinkMetrics& operator=(const LinkMetrics&) = delete;

    bool wantsFrames() const override { return false; }
    void bytesIn(const uint8_t* bytes, size_t n, const ReadStamp& stamp) override;

    // The source is open (connected, the port opened): the link is up, whether or not
    // anything crosses it. On the decoder's thread.
    void linkOpened();
    // The link is quiet (no read for a while): what the reads since the last publish left is
    // published. On the decoder's thread.
    void quiet();
    // The source ended: published, and the link is down from now on. On the decoder's thread.
    void linkEnded();

    // Every family with its samples; safe on any thread while the decoder runs.
    std::vector<prometheus::MetricFamily> collect() const;
    // The captures' figures are shown too (they outlive the metrics).
    void showCaptures(const CaptureFigures* figures) { captures_ = figures; }

  private:
    // The reply times of one kind of command (CMD-1 and CMD-2) as the analyser keeps them: a
    // plain copy at a publish, summed into buckets by the scrape.
    struct Replies {
        uint16_t kind = 0;     // group * 256 + CMD-2; VDCP: command type * 256 + CMD-2
        std::string vdcpName;  // a VDCP command's, named as its timing row; empty for 9-pin
        DurationStats::Millis byMilli{};
        uint64_t count = 0;
        int64_t sumMicros = 0;
    };
    // What the scrapes read: plain copies, guarded by lock_.
    struct Snapshot {
        bool up = false;
        int64_t lastFrameMicros = INT64_MIN;
        StampPrecision precision = StampPrecision::network();
        int64_t deadlineMicros = 0;
        int64_t unjudged = 0;
        std::array<uint64_t, 3> perTable{};
        std::array<uint64_t, kKinds> kindFrames{};
        uint64_t skipped = 0;
        uint64_t late = 0;
        uint64_t noReply = 0;
        std::array<uint64_t, 9> naks{};
        std::array<int64_t, 3> lineErrors{};
        std::array<int64_t, 3> breaches{};  // of the controller's rules
        int64_t jumps = 0;
        int64_t repeats = 0;
        bool havePosition = false;
        std::array<uint8_t, 4> position{};  // the last label's bytes as they came
        double fps = 0;
        bool haveStatus = false;
        std::array<uint8_t, 3> status{};  // status bytes 0 to 2
        std::string deviceType;
        Dialect dialect = Dialect::Sony;
        bool vdcp = false;
        // By the analyser's index of the kind of command.
        std::vector<Replies> replies;
    };

    // The frames handled since the last read began came with that read.
    void settleLastFrame();
    // Copies what changed into the snapshot; false when a scrape held it.
    bool publish(bool wait);

    const Analyser& analyser_;
    const std::string link_;
    const int64_t startMicros_;

    // The decoder's own: the last read, and what the last publish copied.
    int64_t readMicros_ = 0;
    uint64_t framesAtRead_ = 0;
    int64_t lastFrameMicros_ = INT64_MIN;
    int64_t nextPublishMicros_ = INT64_MIN;
    uint64_t reads_ = 0;
    uint64_t readsPublished_ = 0;
    bool up_ = false;
    StampPrecision precision_ = StampPrecision::network();
    std::vector<uint64_t> kindsCopied_;   // by the place of a kind in the analyser's counts
    std::vector<int64_t> repliesCopied_;  // by the analyser's index of a kind of command
    uint64_t deviceTypeReplies_ = 0;

    // Guards the snapshot, held briefly by either side: taking it is one atomic exchange and
    // giving it back a store, half of what a mutex costs the decoder at every publish.
    class SnapshotLock {
      public:
        bool try_lock() { return !busy_.exchange(true, std::memory_order_acquire); }
        void lock() {
            while (!try_lock()) std::this_thread::yield();
        }
        void unlock() { busy_.store(false, std::memory_order_release); }

      private:
        std::atomic<bool> busy_{false};
    };
    mutable SnapshotLock lock_;
    Snapshot snapshot_;
    mutable std::map<size_t, std::string> kindNames_;  // the exposition's cache
    const CaptureFigures* captures_ = nullptr;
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

    // The link's source is open: it counts as up from now on.
    void linkOpened();
    // No read came for a while: the figures catch up.
    void quiet();
    // The source ended or could not be opened: the link is down until it opens again.
    void linkDown();
    // The port it listens on.
    int port() const;
    // Set before the first scrape.
    void showCaptures(const CaptureFigures* figures);

  private:
    MetricsServer(Session& session, const std::string& link);
    class Collector;

    Session& session_;
    std::unique_ptr<Collector> collector_;
    std::unique_ptr<ScrapeServer> server_;
};

}  // namespace kt1
