#include "engine/protocol/wall_clock.h"

#include <chrono>
#include <ctime>

namespace kt1 {

namespace {
constexpr int64_t kMsPerDay = 24LL * 60 * 60 * 1000;

void put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}
void put3(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 100 % 10);
    put2(p + 1, v % 100);
}
}  // namespace

TimeOfDay TimeOfDay::fromMs(int64_t ms) {
    ms %= kMsPerDay;
    if (ms < 0) ms += kMsPerDay;
    TimeOfDay t;
    t.millis = static_cast<int>(ms % 1000);
    const int64_t s = ms / 1000;
    t.seconds = static_cast<int>(s % 60);
    t.minutes = static_cast<int>(s / 60 % 60);
    t.hours = static_cast<int>(s / 3600);
    return t;
}

void formatTimeOfDay(const TimeOfDay& t, std::string& out) {
    char buf[12];
    put2(buf, t.hours);
    buf[2] = ':';
    put2(buf + 3, t.minutes);
    buf[5] = ':';
    put2(buf + 6, t.seconds);
    buf[8] = '.';
    put3(buf + 9, t.millis);
    out.assign(buf, 12);
}

std::string gettime(int64_t msSinceMidnight) {
    std::string s;
    formatTimeOfDay(TimeOfDay::fromMs(msSinceMidnight), s);
    return s;
}

void formatSecondsStamp(const TimeOfDay& t, char out[6]) {
    put2(out, t.seconds);
    out[2] = '.';
    put3(out + 3, t.millis);
}

bool parseTimeOfDay(const std::string& text, int64_t& msSinceMidnight) {
    // HH:MM:SS.mmm, exactly.
    if (text.size() != 12 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
    auto digits = [&](size_t at, size_t n, int& v) {
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
        return true;
    };
    int h, m, s, ms;
    if (!digits(0, 2, h) || !digits(3, 2, m) || !digits(6, 2, s) || !digits(9, 3, ms)) return false;
    if (h > 23 || m > 59 || s > 59) return false;
    msSinceMidnight = ((h * 60LL + m) * 60 + s) * 1000 + ms;
    return true;
}

int64_t LocalClock::msSinceMidnight() const {
    using namespace std::chrono;
    const int64_t nowMs =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    if (nowMs >= offsetValidUntilMs_) {
        const auto secs = static_cast<std::time_t>(nowMs / 1000);
        std::tm local{};
        localtime_r(&secs, &local);
        offsetMs_ = static_cast<int64_t>(local.tm_gmtoff) * 1000;
        offsetValidUntilMs_ = (nowMs / 60000 + 1) * 60000;
    }
    return ((nowMs + offsetMs_) % kMsPerDay + kMsPerDay) % kMsPerDay;
}

}  // namespace kt1
