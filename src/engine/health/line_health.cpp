#include "engine/health/line_health.h"

#include <algorithm>

namespace kt1 {

void appendMillis(std::string& out, int64_t micros) {
    if (micros < 0) {
        out.push_back('-');
        micros = -micros;
    }
    const int64_t tenths = (micros + 50) / 100;
    out += std::to_string(tenths / 10);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + tenths % 10));
}

std::string_view linkKindName(LinkKind link) {
    switch (link) {
        case LinkKind::Serial:
            return "serial";
        case LinkKind::UsbAdapter:
            return "usb adapter";
        case LinkKind::Network:
            return "network";
        case LinkKind::Recorded:
            break;
    }
    return "recorded";
}

StampPrecision recordedPrecision(std::string_view linkName) {
    if (linkName.starts_with("tcp ") || linkName.starts_with("udp "))
        return StampPrecision::network();
    if (linkName.starts_with("/dev/") || linkName.starts_with("tap "))
        return StampPrecision::serial();
    return {};
}

std::string controllerBreachText(const ControllerRules::Breach& breach) {
    std::string text;
    auto part = [&](int64_t micros, const char* before, const char* after) {
        if (micros == kNoStamp) return;
        if (!text.empty()) text += "; ";
        text += before;
        appendMillis(text, micros);
        text += after;
    };
    part(breach.gapMicros, "pause of ", " ms inside a command");
    part(breach.unansweredMicros, "command ", " ms after one still unanswered");
    part(breach.afterNakMicros, "command ", " ms after a Nak");
    return text;
}

void LineHealth::noteLineError(LineError error) {
    ++lineErrors_[static_cast<size_t>(error)];
}

int64_t LineHealth::lineErrorsTotal() const {
    return lineErrors_[0] + lineErrors_[1] + lineErrors_[2];
}

}  // namespace kt1
