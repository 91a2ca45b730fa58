#include "engine/trace/trigger.h"

#include <cctype>

#include "engine/trace/trace_ring.h"

namespace kt1 {

int Trigger::twoCharValue(std::string_view text) {
    int digits[2];
    for (size_t i = 0; i < 2; ++i) {
        const int c = i < text.size() ? std::toupper(static_cast<unsigned char>(text[i])) : ' ';
        int d = c - 48;
        if (d > 9) d -= 7;
        digits[i] = d;
    }
    const int value = digits[0] * 16 + digits[1];
    return value < 0 || value > 255 ? 0 : value;
}

bool Trigger::toggleTrigger(std::string& error) {
    if (armed_) {
        armed_ = false;
        return true;
    }
    TriggerCmd1_ = static_cast<uint8_t>(twoCharValue(cmd1_));
    TriggerCmd2_ = static_cast<uint8_t>(twoCharValue(cmd2_));
    // The masked field holds up to three digits; unfilled positions are blanks.
    std::string digits;
    for (char c : tracelength_) {
        if (c != ' ') digits.push_back(c);
    }
    bool valid = !digits.empty() && digits.size() <= 3;
    int length = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') valid = false;
        length = length * 10 + (c - '0');
    }
    if (!valid) {
        error = "'" + tracelength_ + "' is not a valid integer value";
        return false;
    }
    TriggerLength_ = length;
    armed_ = TriggerLength_ != 0;
    return true;
}

void Trigger::ringCheck(const Frame& frame, bool traceAllOn, TraceRing& ring) {
    if (!traceAllOn || !matches(frame)) return;
    ++firings_;
    TraceGate_ = true;
    TriggerCountdown_ = TriggerLength_;
    ring.clear();
    ring.add2trace("***** Trigger Start *****");
}

void Trigger::countdown() {
    if (!TraceGate_) return;
    if (TriggerCountdown_ > 0) --TriggerCountdown_;
    if (TriggerCountdown_ == 0 && armed_) TraceGate_ = false;
}

void Trigger::gateCheck(const Frame& frame) {
    if (!matches(frame)) return;
    ++firings_;
    TraceGate_ = true;
    TriggerCountdown_ = TriggerLength_;
}

}  // namespace kt1
