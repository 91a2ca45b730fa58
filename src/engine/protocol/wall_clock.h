#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kt1 {

// Time of day split from milliseconds since midnight (values past a day wrap).
struct TimeOfDay {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int millis = 0;
    static TimeOfDay fromMs(int64_t msSinceMidnight);
};

// HH:MM:SS.mmm, the full stamp of the command trace and the no-reply line.
void formatTimeOfDay(const TimeOfDay& t, std::string& out);
std::string gettime(int64_t msSinceMidnight);

// SS.mmm, the short stamp of the trace ring.
void formatSecondsStamp(const TimeOfDay& t, char out[6]);

// "000" to "999", for the milliseconds of a stamp.
struct MillisTexts {
    std::array<std::array<char, 3>, 1000> texts{};
    constexpr MillisTexts() {
        for (int i = 0; i < 1000; ++i)
            texts[static_cast<size_t>(i)] = {static_cast<char>('0' + i / 100),
                                             static_cast<char>('0' + i / 10 % 10),
                                             static_cast<char>('0' + i % 10)};
    }
};
inline constexpr MillisTexts kMillisTexts{};

// Moves a seconds stamp made for `fromMs` on to `toMs`. Frames come many to a second, so
// within one only the milliseconds are rewritten, inline: it runs for every frame.
inline void advanceSecondsStamp(int64_t fromMs, int64_t toMs, char out[6]) {
    const int64_t second = fromMs - fromMs % 1000;
    if (fromMs >= 0 && toMs >= second && toMs - second < 1000) {
        const auto& t = kMillisTexts.texts[static_cast<size_t>(toMs - second)];
        out[3] = t[0];
        out[4] = t[1];
        out[5] = t[2];
        return;
    }
    formatSecondsStamp(TimeOfDay::fromMs(toMs), out);
}

// Parses HH:MM:SS.mmm into milliseconds since midnight; false when malformed.
bool parseTimeOfDay(const std::string& text, int64_t& msSinceMidnight);

// Milliseconds since local midnight from the system clock, for the hosts' wallClockMs (the
// engine itself takes the time only from its Host). Every frame is stamped, so the local
// offset is looked up once a minute rather than asking the time-zone database per frame.
class LocalClock {
  public:
    int64_t msSinceMidnight() const;

  private:
    mutable int64_t offsetMs_ = 0;
    mutable int64_t offsetValidUntilMs_ = 0;
};

}  // namespace kt1
