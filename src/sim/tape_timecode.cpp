#include "sim/tape_timecode.h"

#include <cstdio>

namespace kt1::sim {

namespace {

constexpr int64_t kDropPerMinute = 2;
// Drop-frame labels: 17982 frames per ten minutes, 1798 per minute after the first.
constexpr int64_t kDfFramesPerTenMinutes = 17982;
constexpr int64_t kDfFramesPerMinute = 1798;

int fromBcd(uint8_t b) {
    const int hi = (b >> 4) & 0x0F;
    const int lo = b & 0x0F;
    if (hi > 9 || lo > 9) return -1;
    return hi * 10 + lo;
}

}  // namespace

RateFraction frameRateFraction(FrameRate rate) {
    switch (rate) {
        case FrameRate::Fps25:
            return {25, 1};
        case FrameRate::Fps30:
            return {30, 1};
        case FrameRate::Fps2997:
            return {30000, 1001};
    }
    return {25, 1};
}

double framesPerSecond(FrameRate rate) {
    const RateFraction f = frameRateFraction(rate);
    return static_cast<double>(f.num) / static_cast<double>(f.den);
}

int nominalFps(FrameRate rate) {
    return rate == FrameRate::Fps25 ? 25 : 30;
}

bool isDropFrame(FrameRate rate) {
    return rate == FrameRate::Fps2997;
}

bool parseFrameRate(const std::string& text, FrameRate& rate) {
    if (text == "25") {
        rate = FrameRate::Fps25;
    } else if (text == "30") {
        rate = FrameRate::Fps30;
    } else if (text == "29.97") {
        rate = FrameRate::Fps2997;
    } else {
        return false;
    }
    return true;
}

int64_t framesPerDay(FrameRate rate) {
    if (isDropFrame(rate)) return 24 * 6 * kDfFramesPerTenMinutes;
    return int64_t{24} * 3600 * nominalFps(rate);
}

uint8_t toBcd(int value) {
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

std::array<uint8_t, 4> toTimecodeBytes(int64_t frame, FrameRate rate) {
    const int64_t day = framesPerDay(rate);
    frame %= day;
    if (frame < 0) frame += day;
    const int fps = nominalFps(rate);
    if (isDropFrame(rate)) {
        // Turn the counted frame into its label by adding back the skipped labels.
        const int64_t tens = frame / kDfFramesPerTenMinutes;
        const int64_t rest = frame % kDfFramesPerTenMinutes;
        int64_t skipped = 18 * tens;
        if (rest >= kDropPerMinute)
            skipped += kDropPerMinute * ((rest - kDropPerMinute) / kDfFramesPerMinute);
        frame += skipped;
    }
    const int ff = static_cast<int>(frame % fps);
    const int64_t seconds = frame / fps;
    const int ss = static_cast<int>(seconds % 60);
    const int mm = static_cast<int>((seconds / 60) % 60);
    const int hh = static_cast<int>(seconds / 3600);
    uint8_t f = toBcd(ff);
    if (isDropFrame(rate)) f |= 0x40;
    return {f, toBcd(ss), toBcd(mm), toBcd(hh)};
}

int64_t fromTimecodeBytes(const uint8_t* bytes, FrameRate rate) {
    const int ff = fromBcd(bytes[0] & 0x3F);
    const int ss = fromBcd(bytes[1] & 0x7F);
    const int mm = fromBcd(bytes[2] & 0x7F);
    const int hh = fromBcd(bytes[3] & 0x3F);
    const int fps = nominalFps(rate);
    if (ff < 0 || ss < 0 || mm < 0 || hh < 0 || ff >= fps || ss > 59 || mm > 59 || hh > 23)
        return -1;
    const int64_t totalMinutes = int64_t{hh} * 60 + mm;
    int64_t label = (totalMinutes * 60 + ss) * fps + ff;
    if (!isDropFrame(rate)) return label;
    int f = ff;
    if (ss == 0 && mm % 10 != 0 && f < kDropPerMinute) {
        f = static_cast<int>(kDropPerMinute);
        label = (totalMinutes * 60 + ss) * fps + f;
    }
    return label - kDropPerMinute * (totalMinutes - totalMinutes / 10);
}

int64_t timecodeFrame(int hours, int minutes, int seconds, int frames, FrameRate rate) {
    const uint8_t bytes[4] = {toBcd(frames), toBcd(seconds), toBcd(minutes), toBcd(hours)};
    return fromTimecodeBytes(bytes, rate);
}

int64_t parseTimecodeText(const std::string& text, FrameRate rate) {
    if (text.size() != 11) return -1;
    int parts[4];
    for (int i = 0; i < 4; ++i) {
        const char hi = text[static_cast<size_t>(3 * i)];
        const char lo = text[static_cast<size_t>(3 * i + 1)];
        if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return -1;
        if (i < 3) {
            const char sep = text[static_cast<size_t>(3 * i + 2)];
            if (sep != ':' && sep != ';' && sep != '.') return -1;
        }
        parts[i] = (hi - '0') * 10 + (lo - '0');
    }
    return timecodeFrame(parts[0], parts[1], parts[2], parts[3], rate);
}

std::string timecodeText(int64_t frame, FrameRate rate) {
    const auto b = toTimecodeBytes(frame, rate);
    const char sep = isDropFrame(rate) ? ';' : ':';
    char text[16];
    std::snprintf(text, sizeof text, "%02X%c%02X%c%02X%c%02X", b[3], sep, b[2], sep, b[1], sep,
                  b[0] & 0x3F);
    return text;
}

}  // namespace kt1::sim
