#include "metrics/link_metrics.h"

#include <arpa/inet.h>
#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/app/analyser.h"
#include "engine/base/codes.h"
#include "engine/health/line_health.h"
#include "engine/link/dispatch.h"
#include "engine/protocol/naming.h"
#include "engine/protocol/status.h"
#include "engine/session/session.h"
#include "engine/tables/command_tables.h"

namespace kt1 {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Only the decoder's thread writes the counters, so a plain add and store does (no locked
// read-modify-write on the frame path); the exposition reads whole values.
template <typename T>
void bump(std::atomic<T>& counter, std::type_identity_t<T> n = 1) {
    counter.store(counter.load(kRelaxed) + n, kRelaxed);
}

// The alarm gauges: status byte, bit, metric name and help.
struct Alarm {
    size_t byte;
    uint8_t mask;
    const char* name;
    const char* help;
};
constexpr std::array<Alarm, 4> kAlarms{{
    {0, 0x01, "kt1_status_local", "1 while the machine is in local mode (status byte 0 bit 0)"},
    {0, 0x20, "kt1_status_no_media", "1 while no tape or medium is in (status byte 0 bit 5)"},
    {2, 0x80, "kt1_status_servo_lock", "1 while the servo is locked (status byte 2 bit 7)"},
    {0, 0x04, "kt1_status_hard_error", "1 while the machine reports a hard error (byte 0 bit 2)"},
}};
// The frame path keeps status bytes 0 to 2 only.
static_assert(std::all_of(kAlarms.begin(), kAlarms.end(),
                          [](const Alarm& a) { return a.byte < 3; }));

// DATA-1 bits of a Nak, low bit first; the last slot counts Naks with none set.
constexpr std::array<const char*, 9> kNakNames{"undefined", "bit1",    "checksum", "bit3", "parity",
                                               "overrun",   "framing", "timeout",  "none"};
// The reasons that are always exposed, so that a first Nak shows as a rise.
constexpr uint16_t kNakAlwaysShown = 0x01 | 0x04 | 0x10 | 0x20 | 0x40 | 0x80;

constexpr std::array<LineError, 3> kLineErrors{LineError::ParityOrFraming, LineError::Break,
                                               LineError::Overrun};
constexpr std::array<const char*, 3> kLineErrorNames{"parity_or_framing", "break", "overrun"};
// The controller's rules, in the order takeHealth stores their breaches.
constexpr std::array<const char*, 3> kRuleNames{"byte_gap", "overrun", "nak_pause"};
// In the order of their values, which index the counters.
constexpr std::array<TableId, 3> kTables{TableId::ShortCommands, TableId::LongMessages,
                                         TableId::ShortReplies};
static_assert(static_cast<size_t>(TableId::ShortCommands) == 0 &&
              static_cast<size_t>(TableId::LongMessages) == 1 &&
              static_cast<size_t>(TableId::ShortReplies) == 2);

// Label values are UTF-8; the analyser's texts are 8-bit (Latin-1).
std::string utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// A kind's name as the vocabulary gives its code without data: one name per code, whatever
// the data bytes of its frames say, so the label's values stay bounded.
std::string kindName(size_t kind) {
    const Frame frame =
        Frame::make(static_cast<uint8_t>((kind >> 8) << 4), static_cast<uint8_t>(kind & 0xFF));
    const std::string name = commandName(frame);
    return name.empty() ? "unlisted" : utf8(name);
}

std::string hex(unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (int d = digits - 1; d >= 0; --d) s += kDigits[(value >> (4 * d)) & 0xF];
    return s;
}

int bcd(uint8_t b) {
    return (b >> 4) * 10 + (b & 0x0F);
}

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Builds the families in exposition order.
class Families {
  public:
    Families(std::vector<MetricFamily>& out, const std::string& link) : out_(out), link_(link) {}
    Families& family(const char* name, const char* help, MetricType type) {
        out_.push_back(MetricFamily{name, help, type, {}});
        return *this;
    }
    // A sample of the last family, with the link's label and these.
    ClientMetric& sample(std::initializer_list<ClientMetric::Label> labels = {}) {
        ClientMetric& m = out_.back().metric.emplace_back();
        m.label.push_back({"link", link_});
        m.label.insert(m.label.end(), labels.begin(), labels.end());
        return m;
    }
    void counter(double value, std::initializer_list<ClientMetric::Label> labels = {}) {
        sample(labels).counter.value = value;
    }
    void gauge(double value, std::initializer_list<ClientMetric::Label> labels = {}) {
        sample(labels).gauge.value = value;
    }

  private:
    std::vector<MetricFamily>& out_;
    const std::string& link_;
};

// The replies that carry a figure, by kind (group * 256 + CMD-2); zero for the rest.
enum Figure : uint8_t { kNoFigure, kPositionFigure, kStatusFigure, kNakFigure, kDeviceTypeFigure };
const std::array<uint8_t, LinkMetrics::kKinds> kFigures = [] {
    std::array<uint8_t, LinkMetrics::kKinds> figures{};
    for (size_t kind = 0; kind < figures.size(); ++kind) {
        const auto g = static_cast<int>(kind >> 8);
        const auto c2 = static_cast<uint8_t>(kind & 0xFF);
        if (g == group::kSystemReply && c2 == cmd2::kNak) figures[kind] = kNakFigure;
        if (g == group::kSystemReply && c2 == cmd2::kDeviceType) figures[kind] = kDeviceTypeFigure;
        if (g != group::kSenseReturn && g != group::kMakerReply) continue;
        switch (routeOf(Frame::make(static_cast<uint8_t>(g << 4), c2))) {
            case Route::Position:
                figures[kind] = kPositionFigure;
                break;
            case Route::Status:
                figures[kind] = kStatusFigure;
                break;
            default:
                break;
        }
    }
    return figures;
}();

// The reply-time bucket of each whole millisecond up to the last bound (the bounds are whole
// milliseconds, so rounding up keeps a time on a bound in that bound's bucket).
constexpr auto kBucketOfMillis = [] {
    constexpr int64_t kLastMillis = LinkMetrics::kBucketMicros.back() / 1000;
    std::array<uint8_t, kLastMillis + 1> buckets{};
    for (int64_t ms = 0; ms <= kLastMillis; ++ms) {
        size_t b = 0;
        while (LinkMetrics::kBucketMicros[b] < ms * 1000) ++b;
        buckets[static_cast<size_t>(ms)] = static_cast<uint8_t>(b);
    }
    return buckets;
}();

size_t bucketOf(int64_t micros) {
    const int64_t ms = (micros + 999) / 1000;
    return ms < static_cast<int64_t>(kBucketOfMillis.size())
               ? kBucketOfMillis[static_cast<size_t>(ms)]
               : LinkMetrics::kBucketMicros.size();
}

volatile std::sig_atomic_t gStop = 0;

}  // namespace

LinkMetrics::LinkMetrics(const Session& session, std::string link)
    : session_(session),
      health_(session.analyser().health()),
      tables_(session.analyser().tables()),
      statusDecoder_(session.analyser().status()),
      link_(utf8(link)),
      startMicros_(readStampMicros()) {}

LinkMetrics::~LinkMetrics() = default;

void LinkMetrics::bytesIn(const uint8_t*, size_t, const ReadStamp& stamp) {
    if (!up_.load(kRelaxed)) up_.store(true, kRelaxed);
    hot_.readMicros = stamp.timed() ? stamp.steadyMicros : readStampMicros();
    takeHealth();
}

void LinkMetrics::takeHealth() {
    for (size_t e = 0; e < kLineErrors.size(); ++e)
        lineErrors_[e].store(health_.lineErrors(kLineErrors[e]), kRelaxed);
    jumps_.store(health_.continuity().jumps(), kRelaxed);
    fpsBits_.store(std::bit_cast<uint64_t>(health_.continuity().framesPerSecond()), kRelaxed);
    // Late is the analyser's own verdict (its deadline, the stamps' precision, the user's
    // deadline on a link whose precision has no bound).
    late_.store(static_cast<uint64_t>(health_.timing().late()), kRelaxed);
    repeats_.store(health_.continuity().repeats(), kRelaxed);
    const ControllerRules& rules = health_.rules();
    breaches_[0].store(rules.byteGaps(), kRelaxed);
    breaches_[1].store(rules.overruns(), kRelaxed);
    breaches_[2].store(rules.nakPauses(), kRelaxed);
}

// Every frame passes here: a few integer stores into lines the previous frames kept warm, and
// a table lookup for the replies that carry a figure; anything slower waits for the scrape.
void LinkMetrics::frameHandled(const HandledFrame& handled) {
    const Frame& frame = handled.frame;
    const auto kind = static_cast<size_t>(frame.group() << 8 | frame.cmd2());
    KindSlot& slot = kinds_[kind];
    bump(hot_.perTable[static_cast<size_t>(handled.table)]);
    bump(slot.frames);
    hot_.lastFrameMicros.store(hot_.readMicros, kRelaxed);
    if (!frame.isReply()) {
        // The table's no-reply count wraps at 100 and rises by at most one per command.
        if (const int noReply = tables_.noReplyCount(); noReply != hot_.noReplySeen) {
            bump(noReply_, static_cast<uint64_t>((noReply - hot_.noReplySeen + 100) % 100));
            hot_.noReplySeen = noReply;
        }
        // Reply times as line health measures them: from a command's last byte to its
        // reply's first, each taken from the stamp of the read that carried it.
        hot_.pendingMicros = health_.frameLastStamp();
        hot_.pending = health_.stamped() && hot_.pendingMicros != kNoStamp ? &slot : nullptr;
        return;
    }
    if (KindSlot* command = std::exchange(hot_.pending, nullptr)) {
        if (const int64_t first = health_.frameFirstStamp(); first != kNoStamp) {
            const int64_t micros = std::max<int64_t>(0, first - hot_.pendingMicros);
            ReplyHistogram* h = command->replies.load(kRelaxed);
            if (!h) [[unlikely]]
                h = firstReply(*command);
            bump(h->buckets[bucketOf(micros)]);
            bump(h->sumMicros, micros);
        }
    }
    const uint8_t figure = kFigures[kind];
    if (figure == kPositionFigure) {
        // The label as it came (DATA-1 frames ... DATA-4 hours, a short one's missing bytes as
        // zeros); the exposition reads it as seconds.
        position_.store(kHavePosition | uint64_t{frame.data(0)} | uint64_t{frame.data(1)} << 8 |
                            uint64_t{frame.data(2)} << 16 | uint64_t{frame.data(3)} << 24,
                        kRelaxed);
    } else if (figure != kNoFigure) {
        replyWithFigure(frame, figure);
    }
}

LinkMetrics::ReplyHistogram* LinkMetrics::firstReply(KindSlot& slot) {
    // Once per kind of command: published whole to the exposition thread.
    owned_.push_back(std::make_unique<ReplyHistogram>());
    ReplyHistogram* h = owned_.back().get();
    slot.replies.store(h, std::memory_order_release);
    return h;
}

void LinkMetrics::replyWithFigure(const Frame& frame, uint8_t figure) {
    switch (figure) {
        case kStatusFigure: {
            const auto& mirror = statusDecoder_.StatusMirror();
            statusBytes_.store(
                kHaveStatus | mirror[0] | uint32_t{mirror[1]} << 8 | uint32_t{mirror[2]} << 16,
                kRelaxed);
            break;
        }
        case kNakFigure: {
            const uint8_t reasons = frame.data(0);
            if (reasons == 0) bump(naks_[8]);
            for (size_t bit = 0; bit < 8; ++bit)
                if (reasons & (1u << bit)) bump(naks_[bit]);
            break;
        }
        case kDeviceTypeFigure: {
            const std::string& type = session_.analyser().mcnId();
            std::lock_guard<std::mutex> lock(mutex_);
            if (deviceType_ != type) deviceType_ = type;
            break;
        }
        default:
            break;
    }
}

void LinkMetrics::byteSkipped(uint8_t) {
    bump(skipped_);
}

void LinkMetrics::linkEnded() {
    takeHealth();
    up_.store(false, kRelaxed);
}

std::vector<MetricFamily> LinkMetrics::collect() const {
    std::vector<MetricFamily> out;
    Families f(out, link_);
    const auto counter = MetricType::Counter;
    const auto gauge = MetricType::Gauge;
    auto load = [](const auto& a) { return static_cast<double>(a.load(kRelaxed)); };

    f.family("kt1_link_up", "1 while the link's source is open and has delivered bytes", gauge)
        .gauge(up_.load(kRelaxed) ? 1 : 0);
    const int64_t last = hot_.lastFrameMicros.load(kRelaxed);
    f.family("kt1_seconds_since_last_frame",
             "Seconds since the last whole frame (since the start while none came)", gauge)
        .gauge(static_cast<double>(readStampMicros() - (last == INT64_MIN ? startMicros_ : last)) *
               1e-6);
    f.family("kt1_frames_total", "Frames decoded, by the table they entered", counter);
    for (size_t t = 0; t < kTables.size(); ++t)
        f.counter(load(hot_.perTable[t]), {{"table", std::string(tableName(kTables[t]))}});

    std::lock_guard<std::mutex> lock(mutex_);
    auto nameOf = [&](size_t kind) -> const std::string& {
        std::string& name = kindNames_[kind];
        if (name.empty()) name = kindName(kind);
        return name;
    };
    auto kindLabels = [&](ClientMetric& m, size_t kind) {
        m.label.push_back({"group", hex(static_cast<unsigned>(kind >> 8), 1)});
        m.label.push_back({"cmd2", hex(static_cast<unsigned>(kind & 0xFF), 2)});
        m.label.push_back({"name", nameOf(kind)});
    };
    f.family("kt1_kind_frames_total",
             "Frames decoded, by kind: CMD-1's group, CMD-2 and the vocabulary's name", counter);
    for (size_t k = 0; k < kKinds; ++k) {
        const uint64_t n = kinds_[k].frames.load(kRelaxed);
        if (n == 0) continue;
        ClientMetric& m = f.sample();
        kindLabels(m, k);
        m.counter.value = static_cast<double>(n);
    }
    f.family("kt1_skipped_bytes_total", "Bytes skipped or discarded by the frame assembler",
             counter)
        .counter(load(skipped_));

    f.family("kt1_reply_seconds",
             "Reply time by kind of command: from its last byte to the reply's first",
             MetricType::Histogram);
    for (size_t k = 0; k < kKinds; ++k) {
        const ReplyHistogram* h = kinds_[k].replies.load(std::memory_order_acquire);
        if (!h) continue;
        ClientMetric& m = f.sample();
        kindLabels(m, k);
        uint64_t cumulative = 0;
        for (size_t b = 0; b < h->buckets.size(); ++b) {
            cumulative += h->buckets[b].load(kRelaxed);
            m.histogram.bucket.push_back(
                {cumulative, b < kReplyBuckets.size() ? kReplyBuckets[b]
                                                      : std::numeric_limits<double>::infinity()});
        }
        // Read last, so the count never exceeds what the buckets hold.
        m.histogram.sample_count = cumulative;
        m.histogram.sample_sum = static_cast<double>(h->sumMicros.load(kRelaxed)) * 1e-6;
    }
    f.family("kt1_late_replies_total",
             "Replies judged late: after the reply deadline (9 ms unless set) beyond what the "
             "stamps can be off by",
             counter)
        .counter(load(late_));
    f.family("kt1_no_reply_total", "Commands followed by another command instead of a reply",
             counter)
        .counter(load(noReply_));
    f.family("kt1_naks_total", "Nak replies, by each error bit of DATA-1 they carry", counter);
    for (size_t r = 0; r < kNakNames.size(); ++r) {
        const uint64_t n = naks_[r].load(kRelaxed);
        if (n > 0 || (r < 8 && (kNakAlwaysShown & (1u << r))))
            f.counter(static_cast<double>(n), {{"reason", kNakNames[r]}});
    }
    f.family("kt1_line_errors_total", "Bytes the receiver reported with a line error", counter);
    for (size_t e = 0; e < kLineErrors.size(); ++e)
        f.counter(load(lineErrors_[e]), {{"error", kLineErrorNames[e]}});
    f.family("kt1_controller_breaches_total",
             "Commands that broke a rule the controller must keep: a pause over 10 ms between "
             "their bytes (byte_gap), sent before the last one's reply (overrun), sent within "
             "10 ms of a Nak (nak_pause)",
             counter);
    for (size_t r = 0; r < kRuleNames.size(); ++r)
        f.counter(load(breaches_[r]), {{"rule", kRuleNames[r]}});
    f.family("kt1_timecode_jumps_total",
             "Position replies that moved by other than the time elapsed while playing", counter)
        .counter(load(jumps_));
    f.family("kt1_timecode_repeats_total", "Position replies that did not move while playing",
             counter)
        .counter(load(repeats_));
    if (const uint64_t label = position_.load(kRelaxed); label & kHavePosition) {
        // BCD under the labels' flag bits.
        auto field = [label](int byte, uint8_t mask) {
            return bcd(static_cast<uint8_t>(label >> (8 * byte)) & mask);
        };
        const auto fps = std::bit_cast<double>(fpsBits_.load(kRelaxed));
        f.family("kt1_position_seconds", "The last position reply's timecode, in seconds", gauge)
            .gauge(field(3, 0x3F) * 3600.0 + field(2, 0x7F) * 60.0 + field(1, 0x7F) +
                   field(0, 0x3F) / (fps > 0 ? fps : 30.0));
    }
    if (!deviceType_.empty()) {
        f.family("kt1_device_info", "The machine's device type as its reply names it", gauge)
            .gauge(1, {{"device_type", utf8(deviceType_)}});
    }
    if (const uint32_t bytes = statusBytes_.load(kRelaxed); bytes & kHaveStatus) {
        for (const Alarm& alarm : kAlarms)
            f.family(alarm.name, alarm.help, gauge)
                .gauge((bytes >> (8 * alarm.byte)) & alarm.mask ? 1 : 0);
    }
    return out;
}

std::string parseMetricsAddress(const std::string& value, std::string& listen) {
    // The server's library (as Debian builds it) listens on IPv4 only.
    const std::string bad =
        "--metrics takes [ADDRESS:]PORT (a numeric IPv4 address), not '" + value + "'";
    const size_t colon = value.rfind(':');
    std::string host = colon == std::string::npos ? "127.0.0.1" : value.substr(0, colon);
    const std::string port = colon == std::string::npos ? value : value.substr(colon + 1);
    unsigned number = 0;
    const char* end = port.data() + port.size();
    const auto [stop, fault] = std::from_chars(port.data(), end, number);
    if (port.empty() || fault != std::errc() || stop != end || number > 65535) return bad;
    if (host == "localhost") host = "127.0.0.1";
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return bad;
    listen = host + ":" + std::to_string(number);
    return {};
}

class MetricsServer::Collector final : public prometheus::Collectable {
  public:
    Collector(const Session& session, const std::string& link) : metrics(session, link) {}
    std::vector<MetricFamily> Collect() const override { return metrics.collect(); }
    LinkMetrics metrics;
};

MetricsServer::MetricsServer(Session& session, const std::string& link)
    : session_(session),
      collector_(std::make_shared<Collector>(session, link)),
      startMicros_(readStampMicros()) {}

MetricsServer::~MetricsServer() {
    // The server stops before the counters it reads go away.
    exposer_.reset();
    session_.removeListener(collector_->metrics);
}

std::unique_ptr<MetricsServer> MetricsServer::serve(Session& session, const std::string& listen,
                                                    const std::string& link, const char* program,
                                                    std::string& error) {
    std::unique_ptr<MetricsServer> m(new MetricsServer(session, link));
    try {
        // One server thread: scrapes are rare and each is quick.
        m->exposer_ = std::make_unique<prometheus::Exposer>(listen, 1);
    } catch (const std::exception& e) {
        error = "cannot serve metrics on " + listen + ": " + e.what();
        return nullptr;
    }
    m->exposer_->RegisterCollectable(m->collector_);
    session.addListener(m->collector_->metrics);
    const size_t colon = listen.rfind(':');
    std::fprintf(stderr, "%s: metrics of %s on http://%s:%d/metrics\n", program, link.c_str(),
                 listen.substr(0, colon).c_str(), m->port());
    return m;
}

int MetricsServer::port() const {
    const std::vector<int> ports = exposer_->GetListeningPorts();
    return ports.empty() ? 0 : ports.front();
}

void MetricsServer::linkEnded(double runSeconds, bool early) {
    collector_->metrics.linkEnded();
    if (!early || runSeconds <= 0) return;
    gStop = 0;
    auto previousInt = std::signal(SIGINT, [](int) { gStop = 1; });
    auto previousTerm = std::signal(SIGTERM, [](int) { gStop = 1; });
    const int64_t end = startMicros_ + static_cast<int64_t>(runSeconds * 1e6);
    while (!gStop && readStampMicros() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::clamp<int64_t>((end - readStampMicros()) / 1000, 1, 100)));
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
}

}  // namespace kt1
