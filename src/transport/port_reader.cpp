#include "transport/port_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/protocol/wall_clock.h"

namespace kt1 {

namespace {
// Errors after which the device is gone for good (an adapter unplugged, a descriptor closed).
bool deviceGone(int error) {
    return error == EIO || error == EBADF || error == ENXIO || error == ENODEV;
}
}  // namespace

bool PortReader::start(int fd, Ready ready, Gone gone) {
    stop();
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return false;
    ready_ = std::move(ready);
    gone_ = std::move(gone);
    thread_ = std::thread([this, fd] { run(fd); });
    return true;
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
    }
    room_.notify_all();
}

bool PortReader::hold(const uint8_t* bytes, size_t n, const ReadStamp& stamp) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return stopping_ || held_.bytes.size() < kHeldBytes; });
    if (stopping_) return false;
    held_.bytes.insert(held_.bytes.end(), bytes, bytes + n);
    held_.reads.push_back({held_.bytes.size(), stamp});
    const bool call = !readyCalled_;
    readyCalled_ = true;
    lock.unlock();
    if (call) ready_();
    return true;
}

void PortReader::run(int fd) {
    // The clock's cache of the local offset belongs to this thread.
    LocalClock clock;
    std::vector<uint8_t> buffer(65536);
    int failures = 0;
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            gone_(errno);
            return;
        }
        if (p[1].revents != 0) return;
        const bool hungUp = (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            // The stamp is taken here, as the read returns, whatever the owner is doing.
            const ReadStamp stamp{readStampMicros(), epochMicrosNow(), clock.msSinceMidnight()};
            failures = 0;
            if (!hold(buffer.data(), static_cast<size_t>(n), stamp)) return;
            continue;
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
