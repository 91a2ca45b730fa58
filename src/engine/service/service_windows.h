#pragma once

#include "engine/base/frame_listener.h"
#include "engine/base/frame_modes.h"
#include "engine/control/control_context.h"
#include "engine/service/data_state.h"
#include "engine/service/dd35_state.h"
#include "engine/service/macro_lamps.h"
#include "engine/service/service_output.h"
#include "engine/service/status_state.h"
#include "engine/service/xmega_state.h"

namespace kt1 {

// The state of the four service windows and the macro keyboard's lamps. Each hears the
// replies it shows as a frame listener, and the status, data and clip windows take their
// turns in the polling tick. What they send and say goes through `out`.
class ServiceWindows final : public FrameListener, public PollSeams {
  public:
    ServiceWindows(const FrameModes& modes, ServiceOutput& out) : modes_(modes), out_(out) {}

    StatusWindow& status() { return status_; }
    const StatusWindow& status() const { return status_; }
    DataWindow& data() { return data_; }
    const DataWindow& data() const { return data_; }
    XMegaWindow& xmega() { return xmega_; }
    const XMegaWindow& xmega() const { return xmega_; }
    Dd35Window& dd35() { return dd35_; }
    const Dd35Window& dd35() const { return dd35_; }
    const MacroLamps& macroLamps() const { return macroLamps_; }
    ServiceOutput& output() { return out_; }
    // The service window whose requests take the polling turn of the position and status
    // requests (while the machine-control panel polls), or an empty text.
    const char* pollingTurnTakenBy() const;

    // FrameListener
    void frameHandled(const HandledFrame& handled) override;

    // PollSeams
    bool statusWindowStep(TransmitBuffer& tx) override;
    bool dataWindowStep(TransmitBuffer& tx) override;
    bool dd35Step(TransmitBuffer& tx) override;

  private:
    const FrameModes& modes_;
    ServiceOutput& out_;
    StatusWindow status_;
    DataWindow data_;
    XMegaWindow xmega_;
    Dd35Window dd35_;
    MacroLamps macroLamps_;
};

}  // namespace kt1
