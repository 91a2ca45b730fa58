#include "gui/read_batcher.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>

#include "engine/app/analyser.h"
#include "engine/app/host.h"

namespace kt1 {

namespace {
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void LatencyHistogram::add(int64_t ns) {
    const int64_t bucket = ns / 100000;  // 0.1 ms
    ++buckets_[static_cast<size_t>(std::clamp<int64_t>(bucket, 0, kBuckets - 1))];
    ++count_;
}

double LatencyHistogram::percentileMs(double share) const {
    if (count_ == 0) return 0;
    const auto wanted = static_cast<uint64_t>(share * static_cast<double>(count_ - 1)) + 1;
    uint64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
        seen += buckets_[static_cast<size_t>(i)];
        if (seen >= wanted) return (i + 1) * 0.1;  // the bucket's upper edge
    }
    return kBuckets * 0.1;
}

ReadBatcher::ReadBatcher(Analyser& analyser, Host& host, QObject* parent)
    : QObject(parent), analyser_(analyser), host_(host) {}

void ReadBatcher::add(const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    bytes_.insert(bytes_.end(), bytes, bytes + n);
    reads_.push_back({bytes_.size(), host_.wallClockMs(), measuring_ ? steadyNs() : 0});
    if (!posted_) {
        // Queued behind the events already waiting, so the reads of this turn come along.
        posted_ = true;
        QMetaObject::invokeMethod(this, &ReadBatcher::drain, Qt::QueuedConnection);
    }
}

void ReadBatcher::drain() {
    posted_ = false;
    if (reads_.empty()) return;
    size_t begin = 0;
    for (const Read& r : reads_) {
        analyser_.receive(bytes_.data() + begin, r.end - begin, r.wallMs);
        begin = r.end;
        if (measuring_) unshown_.push_back(r.steadyNs);
    }
    bytes_.clear();
    reads_.clear();
    emit fed();
}

void ReadBatcher::shown() {
    if (unshown_.empty()) return;
    const int64_t now = steadyNs();
    for (int64_t t : unshown_) latency_.add(now - t);
    unshown_.clear();
}

}  // namespace kt1
