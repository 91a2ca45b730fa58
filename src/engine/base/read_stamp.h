#pragma once

#include <chrono>
#include <cstdint>

namespace kt1 {

// A time that was not taken (bytes from a file without times, or fed without a clock).
inline constexpr int64_t kNoStamp = INT64_MIN;

// The kind of link a read came over, which bounds how long after its bytes the read returned.
enum class LinkKind : uint8_t {
    Recorded,    // a capture's recorded time, or a test's: taken as exact
    Serial,      // a serial port that hands on bytes at once (low latency): about 1 ms
    UsbAdapter,  // a USB serial adapter: up to its latency timer
    Network,     // TCP or UDP from an interface that batches bytes: no bound known
};

// A stamp whose delay after its bytes has no known bound.
inline constexpr int64_t kUnknownUncertainty = -1;

// How closely a read's stamp follows its bytes: at most `micros` after they crossed the line.
struct StampPrecision {
    LinkKind link = LinkKind::Recorded;
    int64_t micros = 0;  // kUnknownUncertainty: no bound

    static constexpr StampPrecision serial() { return {LinkKind::Serial, 1000}; }
    // An adapter whose latency timer is this many milliseconds (1 when lowered).
    static constexpr StampPrecision usbAdapter(int timerMs) {
        return {LinkKind::UsbAdapter, static_cast<int64_t>(timerMs < 1 ? 1 : timerMs) * 1000};
    }
    static constexpr StampPrecision network() { return {LinkKind::Network, kUnknownUncertainty}; }
    constexpr bool known() const { return micros != kUnknownUncertainty; }
    bool operator==(const StampPrecision&) const = default;
};

// Two stamps' precision together: no bound when either has none, else the larger bound.
inline constexpr StampPrecision looser(StampPrecision a, StampPrecision b) {
    if (!a.known()) return a;
    if (!b.known()) return b;
    return a.micros >= b.micros ? a : b;
}

// When a read returned, taken once as it returns and carried with its bytes through intake,
// the tap's merger, the analyser, line health and the capture recorder.
struct ReadStamp {
    // Steady clock, microseconds: intervals between stamps are real durations whatever happens
    // to the wall clock (reply times, polling rhythm). kNoStamp: not timed.
    int64_t steadyMicros = kNoStamp;
    // Wall clock, microseconds since 1970: what a recording keeps. kNoStamp: not known.
    int64_t epochMicros = kNoStamp;
    // Local time of day, milliseconds since midnight: the traces' stamp. kNoStamp: the host's
    // clock at the moment the bytes are handled.
    int64_t msOfDay = kNoStamp;
    // The link it came over and how closely the stamp follows the bytes.
    StampPrecision precision{};
    // msOfDay was fixed for reproducible output: every byte of the read shows it as it is.
    bool fixedTimeOfDay = false;

    bool timed() const { return steadyMicros != kNoStamp; }
};

// The steady clock a read is stamped with, in microseconds.
inline int64_t readStampMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The wall clock, microseconds since 1970.
inline int64_t epochMicrosNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace kt1
