#pragma once

// What kt1dump prints per frame and per skipped byte, and its clock: shared by kt1dump and
// the decoder benchmark, so the benchmark measures exactly kt1dump's path.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/app/analyser.h"
#include "engine/protocol/wall_clock.h"

namespace kt1 {

class DumpHost : public Host {
  public:
    bool fixed = false;
    int64_t fixedMs = 0;

    int64_t wallClockMs() const override { return fixed ? fixedMs : clock_.msSinceMidnight(); }
    void showMessage(const std::string& text) override;

  private:
    LocalClock clock_;
};

// Prints every frame as its trace line and name (or a JSON object with --json); lines that
// enter the trace ring while a frame is handled follow that frame's own line. Output collects
// in one buffer that goes to the stream when it is full and at flush().
class Printer : public AnalyserObserver {
  public:
    Printer(bool json, std::FILE* out);
    ~Printer() override { flush(); }
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Writes what is buffered to the stream (not fflush: the stream keeps its own buffer).
    void flush();

    void traceLineAdded(std::string_view line) override;
    void frameTraced(std::string_view line) override;
    void frameHandled(std::string_view unstamped, TableId table, const std::string& name) override;
    void byteSkipped(uint8_t byte) override;

  private:
    static constexpr size_t kFlushAt = 1 << 16;
    // Ends a line in the buffer and writes the buffer out once it is full (never inside a
    // frame: endLine runs only outside one).
    void endLine();

    bool json_;
    std::FILE* out_;
    // Between frameTraced and frameHandled: the frame's line is in out_ without its name yet,
    // and lines that arrive meanwhile wait in held_ (one after the other, each ending in \n).
    bool inFrame_ = false;
    std::string buffer_;
    std::string held_;
};

}  // namespace kt1
