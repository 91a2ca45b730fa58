#pragma once

namespace kt1 {

// Shown state of the windows whose presence changes what a frame does. Each window sets its
// flag when it is shown or hidden; the frame path only reads them.
class ShownWindows {
  public:
    // While the machine-control panel is shown every acknowledge asks for the status.
    bool machineControl() const { return machineControl_; }
    void setMachineControl(bool shown) { machineControl_ = shown; }
    // 20 82 is a DD35 command only while the clip window is shown.
    bool dd35() const { return dd35_; }
    void setDd35(bool shown) { dd35_ = shown; }
    // The hidden error counter of skipped non-zero bytes counts only while it is shown.
    bool acia() const { return acia_; }
    void setAcia(bool shown) { acia_ = shown; }

  private:
    bool machineControl_ = false;
    bool dd35_ = false;
    bool acia_ = false;
};

}  // namespace kt1
