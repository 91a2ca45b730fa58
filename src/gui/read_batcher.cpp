#include "gui/read_batcher.h"

#include <QAbstractEventDispatcher>
#include <algorithm>
#include <utility>

#include "engine/base/host.h"

namespace kt1 {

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

ReadBatcher::ReadBatcher(const Host& host, QObject* parent) : QObject(parent), host_(host) {
    // The loop is about to sleep (or, in a loop that polls, has come round): what it read in
    // this turn goes on now. Waking the loop for it would cost a wake-up per read.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ReadBatcher::drain);
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &ReadBatcher::drain);
    } else {
        immediate_ = true;  // no event loop to wait for
    }
}

int ReadBatcher::addSink(ReadSink sink) {
    sinks_.push_back(std::move(sink));
    return static_cast<int>(sinks_.size()) - 1;
}

void ReadBatcher::add(int sink, int source, const uint8_t* bytes, size_t n) {
    if (n > 0) add(sink, source, bytes, n, host_.readStamp());
}

void ReadBatcher::add(int sink, int source, const uint8_t* bytes, size_t n,
                      const ReadStamp& stamp) {
    if (n == 0) return;
    pending_.bytes.insert(pending_.bytes.end(), bytes, bytes + n);
    pending_.reads.push_back({pending_.bytes.size(), sink, source, stamp});
    if (immediate_) drain();
}

void ReadBatcher::drain() {
    // A dialog the analyser opens runs a loop of its own, which comes here again: the reads
    // it takes wait for the outer pass, which goes on until none is left, in order.
    if (draining_) return;
    draining_ = true;
    bool fedAny = false;
    while (!pending_.reads.empty()) {
        std::swap(pending_, feeding_);
        const size_t count = feeding_.reads.size();
        order_.clear();
        for (size_t i = 0, begin = 0; i < count; begin = feeding_.reads[i++].end)
            order_.push_back({i, begin});
        // Receivers read on threads of their own (a tap's two pairs) hand their reads over
        // each in its own time: they go on in the order they returned, as if handled at once.
        auto returned = [this](const Place& a, const Place& b) {
            return feeding_.reads[a.read].stamp.steadyMicros <
                   feeding_.reads[b.read].stamp.steadyMicros;
        };
        if (!std::is_sorted(order_.begin(), order_.end(), returned))
            std::stable_sort(order_.begin(), order_.end(), returned);
        for (size_t i = 0; i < count; ++i) {
            const Read& r = feeding_.reads[order_[i].read];
            const bool moreInPass =
                i + 1 < count && feeding_.reads[order_[i + 1].read].sink == r.sink;
            sinks_[static_cast<size_t>(r.sink)](r.source, feeding_.bytes.data() + order_[i].begin,
                                                r.end - order_[i].begin, r.stamp, moreInPass);
            if (measuring_) unshown_.push_back(r.stamp.steadyMicros);
        }
        feeding_.bytes.clear();
        feeding_.reads.clear();
        fedAny = true;
    }
    draining_ = false;
    if (fedAny) emit fed();
}

void ReadBatcher::shown() {
    if (unshown_.empty()) return;
    const int64_t now = readStampMicros();
    for (int64_t t : unshown_) latency_.add((now - t) * 1000);
    unshown_.clear();
}

}  // namespace kt1
