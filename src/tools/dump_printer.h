#pragma once

// What kt1dump prints per frame and per skipped byte, and its clock: shared by kt1dump and
// the decoder benchmark, so the benchmark measures exactly kt1dump's path.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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
// enter the trace ring while a frame is handled follow that frame's own line.
class Printer : public AnalyserObserver {
  public:
    Printer(bool json, std::FILE* out);

    void traceLineAdded(std::string_view line) override;
    void frameTraced(std::string_view line) override;
    void frameHandled(std::string_view unstamped, TableId table, const std::string& name) override;
    void byteSkipped(uint8_t byte) override;

  private:
    void emit(std::string_view text);

    bool json_;
    std::FILE* out_;
    bool inFrame_ = false;
    std::string frameLine_;
    std::string line_;
    std::vector<std::string> held_;
};

}  // namespace kt1
