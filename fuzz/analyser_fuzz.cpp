// Arbitrary bytes in arbitrary batches through the analyser, then a reset of the tables.
// The first byte of each step chooses the batch size; the input cycles through actions.

#include <cstddef>
#include <cstdint>

#include "engine/app/analyser.h"
#include "engine/app/state_json.h"

namespace {
class FuzzHost : public kt1::Host {
  public:
    int64_t wallClockMs() const override { return ms++; }
    mutable int64_t ms = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One analyser for the whole run, as in the program: each input ends with a reset.
    static FuzzHost host;
    static kt1::Analyser analyser(host);
    size_t at = 0;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t n = control % 64 + 1;
        const size_t take = n < size - at ? n : size - at;
        analyser.receive(data + at, take);
        at += take;
        if (control == 0xFF) analyser.clearkeyClick();
        // Windows that change what the frames do: the panel (acknowledge rule), the clip
        // window (20 82), the status legend and the data window's settings.
        ShownWindows& shown = analyser.shownWindows();
        if (control == 0xFE) shown.setMachineControl(!shown.machineControl());
        if (control == 0xFD) shown.setDd35(!shown.dd35());
        if (control == 0xFC) analyser.statgridMouseDown();
        if (control == 0xFB) analyser.statgridMouseUp();
        if ((control & 0xF0) == 0xE0) {
            analyser.setDataWindowRequest((control >> 3) & 0x01 ? control & 0x03 : -1,
                                          control & 0x07);
        }
    }
    // The state writer is slow next to the frame path; exercise it on some inputs only.
    if (size % 32 == 0) (void)kt1::stateJson(analyser);
    analyser.clear();
    analyser.clearrx();
    return 0;
}
