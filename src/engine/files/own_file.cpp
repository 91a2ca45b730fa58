#include "engine/files/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kt1 {

namespace {

std::FILE* openFile(const std::string& path, FileAccess access, int flags) {
    // The open never waits: a FIFO would otherwise hold the program (and its signals, which
    // restart the call) until another process opens its other end.
    flags |= O_CLOEXEC | O_NONBLOCK;
    const char* mode = "wb";
    switch (access) {
        case FileAccess::Read:
            flags |= O_RDONLY;
            mode = "rb";
            break;
        case FileAccess::Replace:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case FileAccess::Update:
            flags |= O_RDWR;
            mode = "r+b";
            break;
        case FileAccess::CreateNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    // Only the open must not wait; reads and writes then behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

}  // namespace

std::FILE* openOwnFile(const std::string& path, FileAccess access) {
    return openFile(path, access, O_NOFOLLOW);
}

std::FILE* openUserFile(const std::string& path, FileAccess access) {
    return openFile(path, access, 0);
}

std::string fileErrorReason(int error) {
    // O_NOFOLLOW reports a link in the file's place as ELOOP.
    if (error == ELOOP) return "a symbolic link is in its place, and links are not followed";
    if (error == ENXIO) return "a FIFO that nobody reads (start its reader first)";
    return std::strerror(error);
}

}  // namespace kt1
