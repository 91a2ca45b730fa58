#include "links/link_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kt1 {

LinkSource::~LinkSource() {
    close();
}

void LinkSource::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void LinkSource::adopt(int fd) {
    close();
    fd_ = fd;
}

ReadStamp LinkSource::stampNow() const {
    return ReadStamp{readStampMicros(), epochMicrosNow(), kNoStamp, precision_};
}

LinkRead LinkSource::read(uint8_t* buffer, size_t size) {
    LinkRead r;
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) {
        r.kind = LinkRead::Kind::Bytes;
        r.n = static_cast<size_t>(n);
        r.stamp = stampNow();
    } else if (n == 0) {
        r.kind = LinkRead::Kind::HungUp;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        r.kind = LinkRead::Kind::Failed;
        r.error = errno;
    }
    return r;
}

long LinkSource::send(const uint8_t* bytes, size_t n) {
    const ssize_t w = ::write(fd_, bytes, n);
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    return static_cast<long>(w);
}

void LinkSource::waitWritable(int timeoutMs) const {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, timeoutMs);
}

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace kt1
