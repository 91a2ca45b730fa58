#pragma once

#include <string>

#include "links/link_source.h"

namespace kt1 {

// A serial port (or the pseudo-terminal a simulator offers as one) on the link's line: 38400
// 8O1, raw, parity and framing errors marked, low latency asked, a USB adapter's latency timer
// lowered where we may. Its stamps are as precise as the port's path: 1 ms, or the adapter's
// timer.
class SerialSource : public LinkSource {
  public:
    // Watch: the analyser's side, reading the line as above. Machine: the port a simulated
    // machine answers on, plain 8O1 with nothing marked or checked, emptied when opened.
    enum class Role { Watch, Machine };
    explicit SerialSource(std::string device, Role role = Role::Watch)
        : device_(std::move(device)), role_(role) {}
    LinkType type() const override { return LinkType::Serial; }
    std::string open(const OpenWait& wait) override;
    const std::string& device() const { return device_; }
    // The line checks odd parity; a pseudo-terminal holds none (parityNotKeptNotice says so).
    bool parityKept() const { return parityKept_; }
    // What to tell the user of an adapter whose latency timer stays above 1 ms; empty if none.
    const std::string& latencyWarning() const { return latencyWarning_; }
    // Throws away what waited in the receiver before now: it has no read times.
    void flushInput();

  private:
    std::string openMachinePort(int fd);

    std::string device_;
    Role role_;
    bool parityKept_ = false;
    std::string latencyWarning_;
};

// The two plain receivers of a tap: the controller's wire pair, then the machine's. Nothing is
// sent on them.
struct TapPair {
    TapPair(std::string controllerSide, std::string machineSide)
        : sides{SerialSource(std::move(controllerSide)), SerialSource(std::move(machineSide))} {}
    // Both open and emptied of what waited, or the first failure.
    std::string open(const OpenWait& wait);
    SerialSource sides[2];
};

}  // namespace kt1
