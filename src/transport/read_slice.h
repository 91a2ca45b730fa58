#pragma once

#include <QMetaObject>
#include <QObject>
#include <cstddef>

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

}  // namespace kt1
