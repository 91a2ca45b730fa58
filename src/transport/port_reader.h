#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/read_stamp.h"

namespace kt1 {

// Reads a device (a serial port, a TCP socket) on a thread of its own and stamps each read the
// moment it returns, so a busy window thread cannot make a command and its reply look like one
// read. The owner takes the reads when it has time; they keep their stamps.
//
// The owner is told of waiting reads at once, or, with a hand-over interval, at most once per
// interval: the first read after a quiet spell at once, the reads of a busy link together. A
// window that only watches the link then wakes a few times a second instead of at every read,
// and no read loses its time by waiting.
class PortReader {
  public:
    struct Read {
        size_t end;  // where its bytes end in Reads::bytes
        ReadStamp stamp;
    };
    // Reads with their bytes back to back.
    struct Reads {
        std::vector<uint8_t> bytes;
        std::vector<Read> reads;
        // Calls each(bytes, n, stamp) for every read, in order.
        template <typename Each>
        void forEach(Each each) const {
            size_t begin = 0;
            for (const Read& read : reads) {
                each(bytes.data() + begin, read.end - begin, read.stamp);
                begin = read.end;
            }
        }
    };
    // Called on the reader's thread: reads wait to be taken (once until the next take()).
    using Ready = std::function<void()>;
    // Called on the reader's thread, once, as it stops: the device has gone. 0: it hung up;
    // else the error the reads ended with. What was read before is still there to take.
    using Gone = std::function<void(int error)>;

    PortReader() = default;
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;
    ~PortReader() { stop(); }

    // What a read of no bytes means: nothing (a terminal), or the end (a stream socket whose
    // peer has closed).
    enum class EmptyRead { Nothing, End };
    // Starts reading this open, non-blocking descriptor (the caller keeps it open until
    // stop()). False when the thread's wake-up cannot be had.
    bool start(int fd, Ready ready, Gone gone, EmptyRead empty = EmptyRead::Nothing);
    // How long reads may wait before the owner is told of them, counted from the last time it
    // was told (0: at once, the default). Takes effect at once, also for reads waiting now.
    void setHandOverInterval(int ms);
    int handOverInterval() const { return handOverMs_.load(std::memory_order_relaxed); }
    // Ends the thread and drops what was not taken. Safe when not started.
    void stop();
    bool running() const { return thread_.joinable(); }
    // Everything read since the last take, in order, into `out` (its old contents go).
    void take(Reads& out);

    // Reads held for the owner beyond which the thread waits: a flood waits in the device
    // instead of in memory, and the owner takes it slice by slice.
    static constexpr size_t kHeldBytes = 256 * 1024;
    // Failed reads in a row, without data between them, after which the device counts as gone.
    static constexpr int kReadErrorLimit = 100;

  private:
    void run(int fd, EmptyRead empty);
    bool hold(const uint8_t* bytes, size_t n, const ReadStamp& stamp);
    // Tells the owner of waiting reads when their time has come; else how many milliseconds
    // until it comes (-1: nothing waits to be told of).
    int handOver();

    std::thread thread_;
    int wake_ = -1;  // an eventfd that stop() signals
    Ready ready_;
    Gone gone_;
    std::mutex mutex_;
    std::condition_variable room_;
    Reads held_;
    bool readyCalled_ = false;
    bool stopping_ = false;
    std::atomic<int> handOverMs_{0};
    int64_t lastReadyMicros_ = 0;  // when the owner was last told or took the reads (mutex_)
};

}  // namespace kt1
