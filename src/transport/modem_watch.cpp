#include "transport/modem_watch.h"

namespace kt1 {

ModemWatch::ModemWatch(ModemLines& lines, QObject* parent) : QObject(parent), lines_(lines) {
    timer_.setInterval(kSampleIntervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ModemWatch::sample);
    bool dsr = false, cts = false;
    if (lines_.readLines(dsr, cts)) {
        dsr_.level = dsr;
        cts_.level = cts;
    }
}

void ModemWatch::arm(uint8_t mask) {
    // Catch up with changes made while disarmed: flags only, no event.
    if (!armed_) sample();
    mask_ = mask;
    armed_ = true;
    timer_.start();
}

void ModemWatch::disarm() {
    armed_ = false;
    timer_.stop();
}

bool ModemWatch::take(Line& line, bool level) {
    if (line.level == level) return false;
    line.level = level;
    line.changed = true;
    return true;
}

void ModemWatch::sample() {
    bool dsr = false, cts = false;
    if (!lines_.readLines(dsr, cts)) return;
    const bool dsrMoved = take(dsr_, dsr);
    const bool ctsMoved = take(cts_, cts);
    if (armed_ && ((dsrMoved && (mask_ & kDsrMask)) || (ctsMoved && (mask_ & kCtsMask))))
        emit modemStatus();
}

bool ModemWatch::look(Line& line, bool flag) {
    const bool result = flag ? line.changed : line.level;
    line.changed = false;
    return result;
}

bool ModemWatch::dsr() {
    return look(dsr_, false);
}
bool ModemWatch::cts() {
    return look(cts_, false);
}
bool ModemWatch::dsrChanged() {
    return look(dsr_, true);
}
bool ModemWatch::ctsChanged() {
    return look(cts_, true);
}

}  // namespace kt1
