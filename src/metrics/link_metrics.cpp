#include "metrics/link_metrics.h"

#include <arpa/inet.h>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>

#include "engine/app/analyser.h"
#include "engine/base/codes.h"
#include "engine/health/line_health.h"
#include "engine/link/dispatch.h"
#include "engine/protocol/naming.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/session/session.h"
#include "engine/tables/command_tables.h"
#include "links/host_port.h"
#include "metrics/scrape_server.h"

namespace kt1 {
namespace {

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
// The snapshot keeps status bytes 0 to 2 only.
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

// The kinds of reply whose arrival makes a figure shown: a position, the status bytes.
enum Figure : uint8_t { kNoFigure, kPositionFigure, kStatusFigure };
Figure figureOf(size_t kind) {
    const auto g = static_cast<int>(kind >> 8);
    if (g != group::kSenseReturn && g != group::kMakerReply) return kNoFigure;
    switch (routeOf(Frame::make(static_cast<uint8_t>(g << 4), static_cast<uint8_t>(kind & 0xFF)))) {
        case Route::Position:
            return kPositionFigure;
        case Route::Status:
            return kStatusFigure;
        default:
            return kNoFigure;
    }
}

constexpr size_t kDeviceTypeKind = size_t{group::kSystemReply} << 8 | cmd2::kDeviceType;

}  // namespace

LinkMetrics::LinkMetrics(const Session& session, std::string link)
    : analyser_(session.analyser()), link_(utf8(link)), startMicros_(readStampMicros()) {}

LinkMetrics::~LinkMetrics() = default;

void LinkMetrics::settleLastFrame() {
    if (const uint64_t frames = analyser_.framesHandled(); frames != framesAtRead_) {
        framesAtRead_ = frames;
        lastFrameMicros_ = readMicros_;
    }
}

void LinkMetrics::bytesIn(const uint8_t*, size_t, const ReadStamp& stamp) {
    settleLastFrame();
    readMicros_ = stamp.timed() ? stamp.steadyMicros : readStampMicros();
    // Bytes delivered are proof enough of an open source (kt1 says no more).
    up_ = true;
    precision_ = stamp.precision;
    // What the reads before this one left; this one's frames follow with a later publish.
    if (readMicros_ >= nextPublishMicros_ && publish(false))
        nextPublishMicros_ = readMicros_ + kPublishMicros;
    ++reads_;
}

void LinkMetrics::linkOpened() {
    settleLastFrame();
    up_ = true;
    publish(true);
}

void LinkMetrics::quiet() {
    if (reads_ == readsPublished_) return;
    settleLastFrame();
    publish(false);
}

void LinkMetrics::linkEnded() {
    settleLastFrame();
    up_ = false;
    publish(true);
}

bool LinkMetrics::publish(bool wait) {
    std::unique_lock<SnapshotLock> lock(lock_, std::defer_lock);
    if (wait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return false;
    }
    readsPublished_ = reads_;
    Snapshot& s = snapshot_;
    s.up = up_;
    s.lastFrameMicros = lastFrameMicros_;
    s.precision = precision_;

    const FrameCounts& counts = analyser_.counts();
    for (size_t t = 0; t < kTables.size(); ++t) s.perTable[t] = counts.frames(kTables[t]);
    const std::vector<FrameCounts::Kind>& kinds = counts.kinds();
    for (size_t i = kindsCopied_.size(); i < kinds.size(); ++i) {
        const Figure figure = figureOf(kinds[i].kind);
        s.havePosition = s.havePosition || figure == kPositionFigure;
        s.haveStatus = s.haveStatus || figure == kStatusFigure;
    }
    kindsCopied_.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kindsCopied_[i] == kinds[i].frames) continue;
        kindsCopied_[i] = kinds[i].frames;
        s.kindFrames[kinds[i].kind] = kinds[i].frames;
    }
    if (const uint64_t n = counts.kindFrames(kDeviceTypeKind); n != deviceTypeReplies_) {
        deviceTypeReplies_ = n;
        s.deviceType = analyser_.mcnId();
    }
    s.dialect = analyser_.sorter().vdcp() ? Dialect::Sony : analyser_.dialect();
    s.vdcp = analyser_.sorter().vdcp();
    s.naks = counts.naks();
    s.skipped = counts.skippedBytes();
    s.noReply = analyser_.tables().noReplyTotal() + analyser_.vdcpNoReply();

    const LineHealth& health = analyser_.health();
    for (size_t e = 0; e < kLineErrors.size(); ++e)
        s.lineErrors[e] = health.lineErrors(kLineErrors[e]);
    const ControllerRules& rules = health.rules();
    s.breaches = {rules.byteGaps(), rules.overruns(), rules.nakPauses()};
    s.jumps = health.continuity().jumps();
    s.repeats = health.continuity().repeats();
    s.fps = health.continuity().framesPerSecond();
    s.position = analyser_.position().timecode();
    const auto& mirror = analyser_.status().StatusMirror();
    std::copy_n(mirror.begin(), s.status.size(), s.status.begin());

    // Reply times as line health measures them: from a command's last byte to its reply's
    // first. Late is its own verdict (its deadline, the stamps' precision, the user's deadline
    // on a link whose precision has no bound).
    const ReplyTiming& timing = health.timing();
    s.late = static_cast<uint64_t>(timing.late());
    s.unjudged = timing.unjudged();
    s.deadlineMicros = timing.deadlineAsked() || precision_.known() ? timing.deadlineMicros() : 0;
    const std::vector<ReplyTiming::Kind>& timed = timing.kinds();
    if (timed.size() < repliesCopied_.size()) {  // timing was reset
        repliesCopied_.clear();
        s.replies.clear();
    }
    repliesCopied_.resize(timed.size(), 0);
    s.replies.resize(timed.size());
    for (size_t i = 0; i < timed.size(); ++i) {
        const DurationStats& stats = timed[i].replies;
        if (stats.count() == repliesCopied_[i]) continue;
        repliesCopied_[i] = stats.count();
        Replies& r = s.replies[i];
        if (timed[i].request.detail == Request::Detail::Vdcp) {
            r.kind = static_cast<uint16_t>(((timed[i].cmd1 >> 4) & 0x7) << 8 | timed[i].cmd2);
            r.vdcpName = timed[i].name;
        } else {
            r.kind = static_cast<uint16_t>((timed[i].cmd1 >> 4) << 8 | timed[i].cmd2);
        }
        // The milliseconds up to the longest time (the rest stay empty) make a short copy.
        const auto used = std::min<size_t>(
            static_cast<size_t>((stats.maxMicros() + 999) / 1000) + 1, r.byMilli.size());
        std::copy_n(stats.byMilli().begin(), used, r.byMilli.begin());
        r.count = static_cast<uint64_t>(stats.count());
        r.sumMicros = stats.sumMicros();
    }
    return true;
}

std::vector<MetricFamily> LinkMetrics::collect() const {
    std::vector<MetricFamily> out;
    Families f(out, link_);
    const auto counter = MetricType::Counter;
    const auto gauge = MetricType::Gauge;
    auto number = [](auto n) { return static_cast<double>(n); };

    std::lock_guard<SnapshotLock> lock(lock_);
    const Snapshot& s = snapshot_;
    f.family("kt1_link_up",
             "1 while the link's source is open (connected, the port open), quiet or not", gauge)
        .gauge(s.up ? 1 : 0);
    const int64_t last = s.lastFrameMicros;
    const int64_t silence = readStampMicros() - (last == INT64_MIN ? startMicros_ : last);
    f.family("kt1_link_receiving",
             "1 while the link is up and a whole frame came in the last 5 seconds", gauge)
        .gauge(s.up && last != INT64_MIN && silence <= kReceivingMicros ? 1 : 0);
    f.family("kt1_seconds_since_last_frame",
             "Seconds since the last whole frame (since the start while none came)", gauge)
        .gauge(static_cast<double>(silence) * 1e-6);
    f.family("kt1_frames_total", "Frames decoded, by the table they entered", counter);
    for (size_t t = 0; t < kTables.size(); ++t)
        f.counter(number(s.perTable[t]), {{"table", std::string(tableName(kTables[t]))}});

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
        if (s.kindFrames[k] == 0) continue;
        ClientMetric& m = f.sample();
        kindLabels(m, k);
        m.counter.value = number(s.kindFrames[k]);
    }
    f.family("kt1_skipped_bytes_total", "Bytes skipped or discarded by the frame assembler",
             counter)
        .counter(number(s.skipped));

    f.family("kt1_reply_seconds",
             "Reply time by kind of command: from its last byte to the reply's first",
             MetricType::Histogram);
    // The analyser times each request apart (CMD-1, and what a sense request asks for); a kind
    // here is its group and CMD-2.
    // VDCP kinds come after the 9-pin ones, their group marked "V" (no 9-pin group is).
    std::map<std::pair<bool, uint16_t>, Replies> byKind;
    for (const Replies& r : s.replies) {
        if (r.count == 0) continue;
        Replies& sum = byKind[{!r.vdcpName.empty(), r.kind}];
        if (sum.vdcpName.empty()) sum.vdcpName = r.vdcpName;
        for (size_t m = 0; m < r.byMilli.size(); ++m) sum.byMilli[m] += r.byMilli[m];
        sum.count += r.count;
        sum.sumMicros += r.sumMicros;
    }
    for (const auto& [key, r] : byKind) {
        ClientMetric& m = f.sample();
        const uint16_t kind = key.second;
        if (key.first) {
            m.label.push_back({"group", "V" + hex(static_cast<unsigned>(kind >> 8), 1)});
            m.label.push_back({"cmd2", hex(static_cast<unsigned>(kind & 0xFF), 2)});
            m.label.push_back({"name", r.vdcpName});
        } else {
            kindLabels(m, kind);
        }
        uint64_t upTo = 0;
        size_t milli = 0;
        for (size_t b = 0; b < kBucketMillis.size(); ++b) {
            for (; milli <= static_cast<size_t>(kBucketMillis[b]); ++milli)
                upTo += r.byMilli[milli];
            m.histogram.bucket.push_back({upTo, kReplyBuckets[b]});
        }
        m.histogram.bucket.push_back({r.count, std::numeric_limits<double>::infinity()});
        m.histogram.sample_count = r.count;
        m.histogram.sample_sum = static_cast<double>(r.sumMicros) * 1e-6;
    }
    f.family("kt1_late_replies_total",
             "Replies judged late: after the reply deadline (9 ms unless set) beyond what the "
             "stamps can be off by",
             counter)
        .counter(number(s.late));
    f.family("kt1_replies_unjudged_total",
             "Replies timed but not judged late or in time: the stamps' bound is unknown and no "
             "deadline was given",
             counter)
        .counter(number(s.unjudged));
    f.family("kt1_stamp_uncertainty_seconds",
             "How far a read's stamp may be off on this link's path (+Inf: no known bound)", gauge)
        .gauge(s.precision.known() ? static_cast<double>(s.precision.micros) * 1e-6
                                   : std::numeric_limits<double>::infinity());
    f.family("kt1_reply_deadline_seconds",
             "The deadline replies are judged against (0 while they are not judged)", gauge)
        .gauge(static_cast<double>(s.deadlineMicros) * 1e-6);
    f.family("kt1_no_reply_total", "Commands followed by another command instead of a reply",
             counter)
        .counter(number(s.noReply));
    f.family("kt1_naks_total", "Nak replies, by each error bit of DATA-1 they carry", counter);
    for (size_t r = 0; r < kNakNames.size(); ++r) {
        const uint64_t n = s.naks[r];
        if (n > 0 || (r < 8 && (kNakAlwaysShown & (1u << r))))
            f.counter(number(n), {{"reason", kNakNames[r]}});
    }
    f.family("kt1_line_errors_total", "Bytes the receiver reported with a line error", counter);
    for (size_t e = 0; e < kLineErrors.size(); ++e)
        f.counter(number(s.lineErrors[e]), {{"error", kLineErrorNames[e]}});
    f.family("kt1_controller_breaches_total",
             "Commands that broke a rule the controller must keep: a pause over 10 ms between "
             "their bytes (byte_gap), sent before the last one's reply (overrun), sent within "
             "10 ms of a Nak (nak_pause)",
             counter);
    for (size_t r = 0; r < kRuleNames.size(); ++r)
        f.counter(number(s.breaches[r]), {{"rule", kRuleNames[r]}});
    f.family("kt1_timecode_jumps_total",
             "Position replies that moved by other than the time elapsed while playing", counter)
        .counter(number(s.jumps));
    f.family("kt1_timecode_repeats_total", "Position replies that did not move while playing",
             counter)
        .counter(number(s.repeats));
    if (s.havePosition) {
        // BCD under the labels' flag bits.
        auto field = [&](size_t byte, uint8_t mask) { return bcd(s.position[byte] & mask); };
        f.family("kt1_position_seconds", "The last position reply's timecode, in seconds", gauge)
            .gauge(field(3, 0x3F) * 3600.0 + field(2, 0x7F) * 60.0 + field(1, 0x7F) +
                   field(0, 0x3F) / (s.fps > 0 ? s.fps : 30.0));
    }
    // "unknown" until a device-type reply names it (a controller may have asked before the
    // monitor came), so a dashboard tells "not seen yet" from "no data".
    f.family("kt1_device_info", "The machine's device type as its reply names it", gauge)
        .gauge(1, {{"device_type", s.deviceType.empty() ? "unknown" : utf8(s.deviceType)}});
    if (captures_) {
        f.family("kt1_incidents_total", "Faults an incident capture was made for, by reason",
                 counter);
        for (size_t r = 0; r < kIncidentReasons.size(); ++r)
            f.counter(number(captures_->incidents[r].load()), {{"reason", kIncidentReasons[r]}});
        if (!captures_->incidentFolder.empty()) {
            f.family("kt1_incident_folder_info", "Where the incident captures are written", gauge)
                .gauge(1, {{"folder", utf8(captures_->incidentFolder)}});
            f.family("kt1_incident_file_info", "The capture that holds the latest fault, by reason",
                     gauge);
            const std::lock_guard<std::mutex> files(captures_->files);
            for (size_t r = 0; r < kIncidentReasons.size(); ++r) {
                if (captures_->lastFile[r].empty()) continue;
                f.gauge(1,
                        {{"reason", kIncidentReasons[r]}, {"file", utf8(captures_->lastFile[r])}});
            }
        }
        f.family("kt1_capture_stopped",
                 "1 once a capture stopped because its file could not be written (see the log)",
                 gauge);
        f.gauge(captures_->recordingStopped ? 1 : 0, {{"capture", "record"}});
        f.gauge(captures_->incidentsStopped ? 1 : 0, {{"capture", "incidents"}});
    }
    // The no-reply count and the names hold for this command set (auto says what it found).
    f.family("kt1_dialect_info", "The dialect the link is read in", gauge)
        .gauge(1, {{"dialect", s.vdcp ? "vdcp" : std::string(dialectName(s.dialect))}});
    if (s.haveStatus) {
        for (const Alarm& alarm : kAlarms)
            f.family(alarm.name, alarm.help, gauge)
                .gauge(s.status[alarm.byte] & alarm.mask ? 1 : 0);
    }
    return out;
}

std::string parseMetricsAddress(const std::string& value, std::string& listen) {
    // The server listens on a numeric IPv4 address: nothing is looked up.
    const std::string bad =
        "--metrics takes [ADDRESS:]PORT (a numeric IPv4 address), not '" + value + "'";
    const std::optional<HostPort> given = parseHostPort(value, BareText::Port, 0);
    if (!given || !given->hasPort()) return bad;
    std::string host =
        given->host.empty() || given->host == "localhost" ? "127.0.0.1" : given->host;
    const int number = given->port;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return bad;
    listen = host + ":" + std::to_string(number);
    return {};
}

class MetricsServer::Collector {
  public:
    Collector(const Session& session, const std::string& link) : metrics(session, link) {}
    LinkMetrics metrics;
};

MetricsServer::MetricsServer(Session& session, const std::string& link)
    : session_(session), collector_(std::make_unique<Collector>(session, link)) {}

MetricsServer::~MetricsServer() {
    // The server stops before the counters it reads go away.
    server_.reset();
    session_.removeListener(collector_->metrics);
}

std::unique_ptr<MetricsServer> MetricsServer::serve(Session& session, const std::string& listen,
                                                    const std::string& link, const char* program,
                                                    std::string& error) {
    std::unique_ptr<MetricsServer> m(new MetricsServer(session, link));
    const LinkMetrics& metrics = m->collector_->metrics;
    m->server_ = ScrapeServer::listen(
        listen,
        [&metrics] {
            std::ostringstream page;
            prometheus::TextSerializer().Serialize(page, metrics.collect());
            return page.str();
        },
        error);
    if (!m->server_) {
        error = "cannot serve metrics on " + listen + ": " + error;
        return nullptr;
    }
    session.addListener(m->collector_->metrics);
    const std::optional<HostPort> at = parseHostPort(listen, BareText::Host, 0);
    std::fprintf(stderr, "%s: metrics of %s on http://%s:%d/metrics\n", program, link.c_str(),
                 at ? at->host.c_str() : listen.c_str(), m->port());
    return m;
}

int MetricsServer::port() const {
    return server_->port();
}

void MetricsServer::linkOpened() {
    collector_->metrics.linkOpened();
}

void MetricsServer::quiet() {
    collector_->metrics.quiet();
}

void MetricsServer::showCaptures(const CaptureFigures* figures) {
    collector_->metrics.showCaptures(figures);
}

void MetricsServer::linkDown() {
    collector_->metrics.linkEnded();
}

}  // namespace kt1
