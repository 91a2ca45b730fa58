#include "engine/health/timecode_continuity.h"

#include <cmath>

namespace kt1 {

namespace {

// Two BCD digits; -1 when either is not a decimal digit.
int bcd(uint8_t b) {
    const int tens = b >> 4, units = b & 0x0F;
    return tens > 9 || units > 9 ? -1 : tens * 10 + units;
}

constexpr uint8_t kDropFlag = 0x40;

}  // namespace

int64_t TimecodeContinuity::frameNumber(uint8_t f, uint8_t s, uint8_t m, uint8_t h, int base,
                                        bool dropFrame) {
    const int ff = bcd(f & 0x3F), ss = bcd(s & 0x7F), mm = bcd(m & 0x7F), hh = bcd(h & 0x3F);
    if (ff < 0 || ss < 0 || mm < 0 || hh < 0 || ff >= base || ss > 59 || mm > 59 || hh > 23)
        return -1;
    const int64_t minutes = hh * 60 + mm;
    int64_t n = (minutes * 60 + ss) * base + ff;
    if (dropFrame) n -= 2 * (minutes - minutes / 10);
    return n;
}

bool TimecodeContinuity::isDroppedLabel(uint8_t f, uint8_t s, uint8_t m) {
    const int ff = bcd(f & 0x3F), ss = bcd(s & 0x7F), mm = bcd(m & 0x7F);
    return ss == 0 && (ff == 0 || ff == 1) && mm >= 0 && mm % 10 != 0;
}

TimecodeContinuity::Result TimecodeContinuity::position(const Frame& frame, bool playing,
                                                        int64_t stamp) {
    Result result;
    const uint8_t f = frame.data(0), s = frame.data(1), m = frame.data(2), h = frame.data(3);
    const bool drop = (f & kDropFlag) != 0;
    const int ff = bcd(f & 0x3F);
    if (ff >= 25 && ff <= 29) seenThirtyLabel_ = true;

    TimecodeRate rate = rate_;
    if (rate == TimecodeRate::Auto) {
        rate = drop ? TimecodeRate::Df2997
                    : (seenThirtyLabel_ ? TimecodeRate::Fps30 : TimecodeRate::Fps25);
    }
    const int base = rate == TimecodeRate::Fps25 ? 25 : 30;
    const bool dropCount = rate == TimecodeRate::Df2997;
    const double fps = rate == TimecodeRate::Fps25   ? 25.0
                       : rate == TimecodeRate::Fps30 ? 30.0
                                                     : 30000.0 / 1001.0;
    const int64_t number = frameNumber(f, s, m, h, base, dropCount);
    if (!playing || settling_ || stamp == kNoStamp || number < 0) {
        havePrevious_ = false;
        return result;
    }
    const int mm = bcd(m & 0x7F), hh = bcd(h & 0x3F);
    const int64_t minutes = hh * 60 + mm;

    if (havePrevious_ && previousBase_ == base && previousDrop_ == dropCount) {
        int64_t perDay = 24LL * 3600 * base;
        if (dropCount) perDay -= 2LL * (24 * 60 - 24 * 6);
        int64_t advance = ((number - previousFrame_) % perDay + perDay) % perDay;
        if (advance > perDay / 2) advance -= perDay;
        const double expected = static_cast<double>(stamp - previousStamp_) * fps / 1e6;
        const double tolerance = 1.5 + expected * 0.01;
        result.advance = advance;
        result.expected = expected;
        fps_ = fps;
        ++checked_;
        if (dropCount && isDroppedLabel(f, s, m)) {
            result.fault = Fault::WrongDropLabel;
        } else if (advance == 0 && expected > 0.5) {
            result.fault = Fault::Repeat;
        } else if (std::fabs(static_cast<double>(advance) - expected) > tolerance) {
            result.fault = Fault::Jump;
            // A minute boundary with the wrong labels skipped: the machine skipped at a tenth
            // minute, or did not skip at another.
            if (dropCount && minutes == previousMinutes_ + 1) {
                const int64_t other = minutes % 10 != 0 ? advance + 2 : advance - 2;
                if (std::fabs(static_cast<double>(other) - expected) <= tolerance)
                    result.fault = Fault::WrongDropLabel;
            }
        }
        switch (result.fault) {
            case Fault::Jump:
                ++jumps_;
                break;
            case Fault::Repeat:
                ++repeats_;
                break;
            case Fault::WrongDropLabel:
                ++wrongDropLabels_;
                break;
            case Fault::None:
                break;
        }
        ++revision_;
    }
    havePrevious_ = true;
    previousFrame_ = number;
    previousMinutes_ = minutes;
    previousStamp_ = stamp;
    previousDrop_ = dropCount;
    previousBase_ = base;
    return result;
}

void TimecodeContinuity::reset() {
    const TimecodeRate rate = rate_;
    const uint64_t revision = revision_;
    *this = TimecodeContinuity();
    rate_ = rate;
    revision_ = revision + 1;
}

}  // namespace kt1
