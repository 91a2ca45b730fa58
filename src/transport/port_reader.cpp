#include "transport/port_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/protocol/wall_clock.h"

namespace kt1 {

namespace {
// Errors after which the device is gone for good (an adapter unplugged, a descriptor closed, a
// connection reset or timed out).
bool deviceGone(int error) {
    switch (error) {
        case EIO:
        case EBADF:
        case ENXIO:
        case ENODEV:
        case ECONNRESET:
        case ECONNABORTED:
        case ETIMEDOUT:
        case ENOTCONN:
        case EPIPE:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}
}  // namespace

bool PortReader::start(int fd, Ready ready, Gone gone, EmptyRead empty) {
    stop();
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return false;
    ready_ = std::move(ready);
    gone_ = std::move(gone);
    lastReadyMicros_ = 0;
    thread_ = std::thread([this, fd, empty] { run(fd, empty); });
    return true;
}

void PortReader::setHandOverInterval(int ms) {
    if (handOverMs_.exchange(ms < 0 ? 0 : ms) == ms) return;
    // Reads waiting for the old interval are looked at again under the new one.
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

void PortReader::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    wake_ = -1;
    std::lock_guard lock(mutex_);
    stopping_ = false;
    readyCalled_ = false;
    held_.bytes.clear();
    held_.reads.clear();
}

void PortReader::take(Reads& out) {
    out.bytes.clear();
    out.reads.clear();
    {
        std::lock_guard lock(mutex_);
        std::swap(out, held_);
        readyCalled_ = false;
        // Reads taken early count as handed over: a view that takes them on a beat of its own
        // is not woken by the hand-over as well.
        lastReadyMicros_ = readStampMicros();
    }
    room_.notify_all();
}

bool PortReader::hold(const uint8_t* bytes, size_t n, const ReadStamp& stamp) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return stopping_ || held_.bytes.size() < kHeldBytes; });
    if (stopping_) return false;
    held_.bytes.insert(held_.bytes.end(), bytes, bytes + n);
    held_.reads.push_back({held_.bytes.size(), stamp});
    return true;
}

int PortReader::handOver() {
    {
        std::lock_guard lock(mutex_);
        if (held_.reads.empty() || readyCalled_) return -1;
        const int64_t now = readStampMicros();
        const int64_t due =
            lastReadyMicros_ + int64_t{handOverMs_.load(std::memory_order_relaxed)} * 1000;
        // A full hold goes at once: the thread waits for room until it is taken.
        if (now < due && held_.bytes.size() < kHeldBytes)
            return static_cast<int>((due - now + 999) / 1000);
        readyCalled_ = true;
        lastReadyMicros_ = now;
    }
    ready_();
    return -1;
}

void PortReader::run(int fd, EmptyRead empty) {
    // The clock's cache of the local offset belongs to this thread.
    LocalClock clock;
    std::vector<uint8_t> buffer(65536);
    int failures = 0;
    for (;;) {
        const int wait = handOver();
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(p, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            gone_(errno);
            return;
        }
        if (ready == 0) continue;  // waiting reads are due
        if (p[1].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            if (p[0].revents == 0) continue;  // a new hand-over interval
        }
        const bool hungUp = (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            // The stamp is taken here, as the read returns, whatever the owner is doing.
            const ReadStamp stamp{readStampMicros(), epochMicrosNow(), clock.msSinceMidnight()};
            failures = 0;
            if (!hold(buffer.data(), static_cast<size_t>(n), stamp)) return;
            continue;
        }
        // A stream's peer has closed it.
        if (n == 0 && empty == EmptyRead::End) {
            gone_(0);
            return;
        }
        const int error = n < 0 ? errno : 0;
        if (!hungUp && (error == EAGAIN || error == EINTR)) continue;
        // A device that has gone keeps reporting itself readable and failing the read.
        if (hungUp || deviceGone(error) || ++failures >= kReadErrorLimit) {
            gone_(hungUp ? 0 : (error != 0 ? error : EIO));
            return;
        }
    }
}

}  // namespace kt1
