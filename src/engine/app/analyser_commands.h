#pragma once

#include "engine/app/analyser.h"
#include "engine/app/window_commands.h"

namespace kt1 {

// The window commands of one analyser.
class AnalyserCommands final : public WindowCommands {
  public:
    explicit AnalyserCommands(Analyser& analyser) : a_(analyser) {}

    void toggleTraceAll() override { a_.tall(); }
    void toggleCommandTrace() override { a_.tcmd(); }
    void editTraceFileName() override { a_.editTraceFileName(); }
    void editTraceAll() override { a_.editTraceAll(); }
    void editCommandTrace() override { a_.editCommandTrace(); }
    void editProtocolNotes() override { a_.editProtocolNotes(); }
    void toggleTrigger() override { a_.toggleTrigger(); }
    void setTrigger() override { a_.setTrigger(); }
    void setTriggerFields(const std::string& cmd1, const std::string& cmd2,
                          const std::string& tracelength) override {
        a_.setTriggerFields(cmd1, cmd2, tracelength);
    }

    void setMode(FrameModes::Mode mode, bool on) override { a_.setMode(mode, on); }
    void addListener(FrameListener& listener) override { a_.addListener(listener); }
    void removeListener(FrameListener& listener) override { a_.removeListener(listener); }
    void clear() override { a_.clear(); }
    void clearAll() override { a_.clearAll(); }
    void nextTrackFormat() override { a_.nextTrackFormat(); }
    void holdLegend() override { a_.holdLegend(); }
    void releaseLegend() override { a_.releaseLegend(); }
    void setReplyDeadlineMicros(int64_t micros) override { a_.setReplyDeadlineMicros(micros); }

  private:
    Analyser& a_;
};

}  // namespace kt1
