#pragma once

#include <array>
#include <cstddef>

namespace kt1 {

// What the frame path and the polling tick do besides decoding. A program switches a mode on
// while the user has the view that needs it in front of them (kt1's windows do it as they are
// shown and hidden); the frame path only reads them. Which window stands for which mode is the
// desktop's business, not the engine's.
class FrameModes {
  public:
    enum class Mode {
        // kt1 drives the machine: every acknowledge asks for the status and the tick polls.
        Driving,
        // The tick asks for the machine's macro tally.
        MacroTally,
        // 20 82 is a DD35 command, the tick asks for the clip and the clip replies are heard.
        Dd35Clips,
        // The status and data services poll through the tick.
        StatusPolling,
        DataPolling,
        // Skipped non-zero bytes are counted as interface errors.
        SkippedByteCount,
    };
    static constexpr size_t kModes = 6;

    bool on(Mode mode) const { return on_[index(mode)]; }
    void set(Mode mode, bool on) { on_[index(mode)] = on; }

    bool driving() const { return on(Mode::Driving); }
    bool macroTally() const { return on(Mode::MacroTally); }
    bool dd35Clips() const { return on(Mode::Dd35Clips); }
    bool statusPolling() const { return on(Mode::StatusPolling); }
    bool dataPolling() const { return on(Mode::DataPolling); }
    bool skippedByteCount() const { return on(Mode::SkippedByteCount); }

  private:
    static constexpr size_t index(Mode mode) { return static_cast<size_t>(mode); }
    std::array<bool, kModes> on_{};
};

}  // namespace kt1
