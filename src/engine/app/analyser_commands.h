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
    void sendFrame(const uint8_t* bytes, size_t n) override { a_.sendFrame(bytes, n); }
    void dd35SetPoint(bool in) override { a_.dd35SetPoint(in); }

    void setProgramFolder(const std::string& folder) override { a_.setProgramFolder(folder); }
    void loadSettings(const std::string& path, int32_t designedTop, int32_t designedLeft) override {
        a_.loadSettings(path, designedTop, designedLeft);
    }
    bool saveSettings(const std::string& path) override { return a_.saveSettings(path); }
    void setServerAddress(std::string_view address) override { a_.setServerAddress(address); }
    void setTcpPort(int32_t port) override { a_.setTcpPort(port); }
    void setRunLink(std::string_view address, int32_t port) override {
        a_.setRunLink(address, port);
    }
    void setSerialPort(int32_t port) override { a_.setSerialPort(port); }
    void setKt2(bool on) override { a_.setKt2(on); }
    void setSavedDialect(Dialect dialect) override { a_.setSavedDialect(dialect); }
    void setWindowGeometry(int32_t top, int32_t left, int32_t width, int32_t height) override {
        a_.setWindowGeometry(top, left, width, height);
    }

  private:
    Analyser& a_;
};

}  // namespace kt1
