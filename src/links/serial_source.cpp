#include "links/serial_source.h"

#include <fcntl.h>
#include <termios.h>

#include "serial/adapter_latency.h"
#include "serial/serial_setup.h"

namespace kt1 {

std::string SerialSource::open(const OpenWait&) {
    close();
    latencyWarning_.clear();
    const int s = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) return systemError("cannot open " + device_);
    adopt(s);
    SerialSetup setup;
    std::string error;
    if (!setUpSerialLine(s, setup, error)) {
        close();
        return device_ + " " + error;
    }
    // Marks were asked for: what the terminal does not mark reads as plain bytes.
    parityMarked_ = true;
    parityKept_ = setup.parityKept;
    // A USB adapter's latency timer decides how late its reads can be.
    const AdapterLatency latency = lowerAdapterLatency(device_);
    latencyWarning_ = adapterLatencyWarning(latency);
    precision_ = latency.precision();
    return {};
}

void SerialSource::flushInput() {
    if (isOpen()) ::tcflush(descriptor(), TCIFLUSH);
}

std::string TapPair::open(const OpenWait& wait) {
    for (SerialSource& side : sides)
        if (std::string error = side.open(wait); !error.empty()) return error;
    for (SerialSource& side : sides) side.flushInput();
    return {};
}

}  // namespace kt1
