#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kt1::sim {

// Video frame rates the simulated machine runs at.
enum class FrameRate { Fps25, Fps30, Fps2997 };

// Frames per second as the tape moves (29.97 for drop-frame).
double framesPerSecond(FrameRate rate);
// The same as an exact fraction: 25/1, 30/1 or 30000/1001.
struct RateFraction {
    int64_t num;
    int64_t den;
};
RateFraction frameRateFraction(FrameRate rate);
// Frame labels per second of timecode (25 or 30).
int nominalFps(FrameRate rate);
bool isDropFrame(FrameRate rate);
// Parses "25", "30" or "29.97"; false for anything else.
bool parseFrameRate(const std::string& text, FrameRate& rate);

// Frame numbers of one day of timecode, the modulus of every position.
int64_t framesPerDay(FrameRate rate);

// The four timecode bytes of a frame number as the link carries them: frames, seconds,
// minutes, hours, each two BCD digits; drop-frame timecode sets bit 6 of the frames byte.
// Drop-frame counting skips labels 00 and 01 at the start of every minute except each tenth.
std::array<uint8_t, 4> toTimecodeBytes(int64_t frame, FrameRate rate);

// The frame number of four timecode bytes; flag bits are ignored. A label that drop-frame
// counting skips maps to the next label that exists. Returns -1 for bytes that are not BCD or
// out of range.
int64_t fromTimecodeBytes(const uint8_t* bytes, FrameRate rate);

// "HH:MM:SS:FF" (";" separators for drop frame), for messages and the summary.
std::string timecodeText(int64_t frame, FrameRate rate);

uint8_t toBcd(int value);

// The frame number of "HH:MM:SS:FF" (any of the separators ":", ";" and "."); -1 when the text
// is not such a label at this rate. A label that drop-frame counting skips maps to the next.
int64_t parseTimecodeText(const std::string& text, FrameRate rate);

// The frame number of a timecode label given as numbers.
int64_t timecodeFrame(int hours, int minutes, int seconds, int frames, FrameRate rate);

}  // namespace kt1::sim
