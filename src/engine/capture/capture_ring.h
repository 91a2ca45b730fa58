#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "engine/capture/pcapng.h"

namespace kt1 {

// When a long recording moves on to its next file, and how many files it keeps: a ring buffer
// of numbered files, as packet capture tools keep one. Zero means no such limit.
struct RingPolicy {
    int files = 0;           // files kept; the oldest goes when one more is begun
    uint64_t sizeBytes = 0;  // a file is closed once it holds this much
    int64_t durationUs = 0;  // ... or once its first block is this old
    bool rotates() const { return sizeBytes > 0 || durationUs > 0; }
};

// Parses "files=N,size=MB,duration=S" (any of them, in any order; MB of 1,000,000 bytes).
// Empty when sound, else what is wrong.
std::string parseRingPolicy(const std::string& text, RingPolicy& policy);

// A capture that may run for days in bounded disk. Without rotation it is the one file named;
// with it, FILE's stem, a five-digit number from 00001 and the local time of the file's first
// block make each file's name (day.pcapng: day_00001_20270103093000.pcapng, ...), and beyond
// `files` the oldest of this recording's files is removed.
class CaptureRing {
  public:
    CaptureRing() = default;
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;

    // False with the reason when FILE (or its first numbered file) cannot be written. With
    // `frames` every file has the interface of frame blocks as well.
    bool open(const std::string& path, std::string_view linkName, std::string& error,
              RingPolicy policy = {}, bool frames = false);
    bool isOpen() const { return writer_.isOpen(); }
    void write(int64_t timeUs, const uint8_t* bytes, size_t n,
               Direction direction = Direction::Unknown, bool skipped = false);
    // A frame block, into the file the reads go to.
    void writeFrame(const CaptureBlock& block) {
        if (!failed()) writer_.writeFrame(block);
    }
    bool flush();
    void close();
    // The file being written.
    const std::string& path() const { return writer_.path(); }
    bool failed() const { return failed_ || writer_.failed(); }
    std::string failureReason() const;

  private:
    bool begin(int64_t timeUs);

    CaptureWriter writer_;
    std::string stem_, extension_, link_;
    RingPolicy policy_;
    bool frames_ = false;
    bool pending_ = false;  // the first file's age starts with its first block
    int64_t fileStartUs_ = 0;
    unsigned number_ = 0;
    std::deque<std::string> kept_;
    bool failed_ = false;
    std::string reason_;
};

}  // namespace kt1
