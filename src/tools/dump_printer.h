#pragma once

// What kt1dump prints per frame and per skipped byte, its output and its clock: shared by
// kt1dump and the decoder benchmark, so the benchmark measures exactly kt1dump's path.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/frame_listener.h"
#include "engine/base/host.h"
#include "engine/base/short_copy.h"
#include "engine/protocol/wall_clock.h"

namespace kt1 {

class Session;

class DumpHost : public Host {
  public:
    bool fixed = false;
    int64_t fixedMs = 0;
    // A message the engine reported: in a headless run, always a file that failed.
    int messages = 0;

    int64_t wallClockMs() const override { return fixed ? fixedMs : clock_.msSinceMidnight(); }
    void showMessage(const std::string& text) override;

  private:
    LocalClock clock_;
};

// A stream written through one buffer, remembering the first failure and its reason so the
// run can stop there. The buffer goes to the stream when it is full, at write() and flush().
class Output {
  public:
    explicit Output(std::FILE* to = stdout);
    ~Output() { write(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Text of the line being built; endLine() ends it.
    std::string& text() { return line_; }
    void endLine();
    void line(std::string_view text);
    // Appends straight to the buffer, for text that needs no building: a frame's line is put
    // in a few pieces, with no line being built meanwhile.
    void put(std::string_view text) {
        if (text.size() > kRoom - used_) {
            putLong(text);
            return;
        }
        copyShort(buffer_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    // The most putWritten can take at once.
    static constexpr size_t kLongestWritten = (1 << 15) + 4096;
    // Appends what `make` writes from the pointer it gets on (at most `most` bytes, no more
    // than kLongestWritten); it returns where it ended.
    template <typename Make>
    void putWritten(size_t most, Make make) {
        if (most > kRoom - used_) write();
        used_ = static_cast<size_t>(make(buffer_.get() + used_) - buffer_.get());
    }
    // Ends a line put in pieces.
    void endPut() {
        if (used_ == kRoom) write();
        buffer_[used_++] = '\n';
        if (used_ >= kWriteAt) write();
    }

    // Hands the buffer to the stream; flush() also flushes the stream.
    void write();
    void flush();
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    static constexpr size_t kWriteAt = 1 << 15;
    static constexpr size_t kRoom = kLongestWritten;
    void putLong(std::string_view text);
    void fail();

    std::FILE* to_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    std::string line_;
    std::string error_;
};

// The whole seconds of the last epoch stamp written, as digits: consecutive frames mostly
// share them, so only the six digits of the microseconds are made again.
struct EpochSecondsText {
    int64_t seconds = -1;
    char digits[20] = {};
    size_t length = 0;
};

// Prints every frame, whole, when it has been handled: its trace line and name (or a JSON
// object with --json: the frame with its number, direction and times, a reply with the
// exchange it closes, decoded values), then the lines the trace ring gets, in their order.
class Printer : public FrameListener {
  public:
    Printer(const Session& session, Output& out, bool json);

    bool wantsTexts() const override { return true; }
    void traceLineAdded(std::string_view line) override;
    void frameHandled(const FrameEvent& event) override;
    void byteSkipped(uint8_t byte, const ByteTime& time) override;
    void vdcpMessage(const VdcpEvent& message) override;

    // The input has ended: the bytes still waiting for the rest of a frame are reported once.
    // What the traces then discard from the ring is not reported again.
    void inputEnded();
    void finish() override { inputEnded(); }

    // The analyser's state as --state prints it: the totals join its keys as the last member.
    std::string stateWithTotals() const;

  private:
    // The last name each kind was shown with, by its place in the analyser's counts.
    void nameKind(const Frame& frame, std::string_view name);
    // A frame's JSON object is written straight into the output: at most jsonBound(event)
    // bytes from `to` on; returns where it ends.
    size_t jsonBound(const FrameEvent& event) const;
    char* writeJsonFrame(const FrameEvent& event, char* to);
    // The values the vocabulary decodes from a reply: timecode, status bits, device type.
    char* writeDecoded(const FrameEvent& event, char* to);
    // Counts that never wrap, for scripts: frames per table and per kind (the analyser's own
    // counts), skipped and pending bytes, and commands that got no reply.
    void appendTotals(std::string& out) const;

    const Session& session_;
    Output& out_;
    bool json_;
    bool ended_ = false;
    // The seconds of the last frame's first byte (SS.mmm) and the time of day as text, made
    // when they change.
    int64_t secondsMs_ = -1;
    char seconds_[6] = {};
    int64_t timeMs_ = -1;
    std::string timeText_;
    EpochSecondsText epoch_;
    std::vector<std::string> kindNames_;
    uint64_t skippedAtEnd_ = 0;
    uint64_t pending_ = 0;
    std::string scratch_;
};

}  // namespace kt1
