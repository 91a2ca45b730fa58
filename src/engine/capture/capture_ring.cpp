#include "engine/capture/capture_ring.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace kt1 {
namespace {

bool number(std::string_view text, uint64_t most, uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, fault] = std::from_chars(text.data(), end, value);
    return !text.empty() && fault == std::errc() && stop == end && value <= most;
}

}  // namespace

std::string parseRingPolicy(const std::string& text, RingPolicy& policy) {
    const std::string bad =
        "--ring takes files=N,size=MB,duration=S (whole numbers from 1: "
        "files to 100000, size to 100000, duration to 31536000), not '" +
        text + "'";
    RingPolicy p;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string_view item = std::string_view(text).substr(from, comma - from);
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) return bad;
        const std::string_view key = item.substr(0, eq);
        uint64_t v = 0;
        if (key == "files" && number(item.substr(eq + 1), 100000, v) && v > 0 && p.files == 0) {
            p.files = static_cast<int>(v);
        } else if (key == "size" && number(item.substr(eq + 1), 100000, v) && v > 0 &&
                   p.sizeBytes == 0) {
            p.sizeBytes = v * 1000000;
        } else if (key == "duration" && number(item.substr(eq + 1), 31536000, v) && v > 0 &&
                   p.durationUs == 0) {
            p.durationUs = static_cast<int64_t>(v) * 1000000;
        } else {
            return bad;
        }
        from = comma + 1;
    }
    if (!p.rotates()) return "--ring needs size=MB or duration=S to know when a file is full";
    policy = p;
    return {};
}

bool CaptureRing::open(const std::string& path, std::string_view linkName, std::string& error,
                       RingPolicy policy, bool frames) {
    close();
    policy_ = policy;
    frames_ = frames;
    failed_ = false;
    reason_.clear();
    kept_.clear();
    number_ = 0;
    if (!policy.rotates()) return writer_.open(path, linkName, error, frames);
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    stem_ = hasExtension ? path.substr(0, dot) : path;
    extension_ = hasExtension ? path.substr(dot) : ".pcapng";
    link_ = std::string(linkName);
    // The first file is made now, so a folder that cannot be written is said at once; it is
    // named by the time it is opened.
    if (!begin(static_cast<int64_t>(std::time(nullptr)) * 1000000)) {
        error = reason_;
        return false;
    }
    pending_ = true;
    return true;
}

bool CaptureRing::begin(int64_t timeUs) {
    const std::time_t seconds = static_cast<std::time_t>(timeUs / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d%H%M%S", &local);
    char numbered[16];
    std::snprintf(numbered, sizeof numbered, "_%05u_", ++number_ % 100000);
    const std::string name = stem_ + numbered + when + extension_;
    writer_.close();
    std::string error;
    if (!writer_.open(name, link_, error, frames_)) {
        failed_ = true;
        reason_ = error;
        return false;
    }
    fileStartUs_ = timeUs;
    kept_.push_back(name);
    while (policy_.files > 0 && kept_.size() > static_cast<size_t>(policy_.files)) {
        std::remove(kept_.front().c_str());
        kept_.pop_front();
    }
    return true;
}

void CaptureRing::write(int64_t timeUs, const uint8_t* bytes, size_t n, Direction direction,
                        bool skipped) {
    if (!writer_.isOpen() || failed()) return;
    if (policy_.rotates()) {
        // A file's age runs from its first block: a recording of simulated time (or of a
        // clock set on purpose) keeps its own times.
        if (pending_) {
            fileStartUs_ = timeUs;
            pending_ = false;
        }
        const bool full = policy_.sizeBytes > 0 && writer_.size() >= policy_.sizeBytes;
        const bool old = policy_.durationUs > 0 && timeUs - fileStartUs_ >= policy_.durationUs;
        if ((full || old) && !begin(timeUs)) return;
    }
    writer_.write(timeUs, bytes, n, direction, skipped);
}

bool CaptureRing::flush() {
    return writer_.flush() && !failed_;
}

void CaptureRing::close() {
    writer_.close();
}

std::string CaptureRing::failureReason() const {
    return failed_ ? reason_ : writer_.failureReason();
}

}  // namespace kt1
