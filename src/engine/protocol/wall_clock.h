#pragma once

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
// Moves a seconds stamp made for `fromMs` on to `toMs`. Frames come many to a second, so
// within one only the milliseconds are rewritten.
void advanceSecondsStamp(int64_t fromMs, int64_t toMs, char out[6]);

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
