#pragma once

#include <QIODevice>
#include <QMetaObject>
#include <QObject>
#include <array>
#include <cstddef>
#include <cstdint>

#include "transport/byte_receiver.h"

namespace kt1 {

// Most bytes a link hands over in one go. A flood is taken slice by slice with the event loop
// in between, so the window keeps repainting and answering whatever the link does.
inline constexpr size_t kSliceBytes = 256 * 1024;

// One pending "read on" call at most, queued behind the events that wait.
class ReadContinuation {
  public:
    template <typename F>
    void post(QObject* context, F read) {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(context, read, Qt::QueuedConnection);
    }
    // Called at the start of a read: the pending call, if any, is this one.
    void take() { pending_ = false; }

  private:
    bool pending_ = false;
};

// Reads a byte stream (a serial port, a TCP socket) a slice at a time.
class SlicedReader {
  public:
    // Hands what the device holds to the receiver, a slice at most, and comes back for the
    // rest once the events that wait have run.
    void read(QIODevice& device, const ByteReceiver& receiver) {
        continuation_.take();
        for (size_t taken = 0; taken < kSliceBytes;) {
            const qint64 n = device.read(reinterpret_cast<char*>(buffer_.data()),
                                         static_cast<qint64>(buffer_.size()));
            if (n <= 0) return;
            taken += static_cast<size_t>(n);
            if (receiver) receiver(buffer_.data(), static_cast<size_t>(n));
        }
        if (device.bytesAvailable() > 0)
            continuation_.post(&device, [this, &device, &receiver] { read(device, receiver); });
    }

  private:
    std::array<uint8_t, 65536> buffer_{};
    ReadContinuation continuation_;
};

}  // namespace kt1
