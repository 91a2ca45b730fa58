#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/app/settings.h"

namespace kt1 {

// What a settings record has to fit: the screen area the window may take, the window's own
// sizes and the highest serial port number.
struct SettingsLimits {
    int32_t screenLeft = 0;
    int32_t screenTop = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t designedLeft = 100;
    int32_t designedTop = 100;
    int32_t designedWidth = 0;
    int32_t designedHeight = 0;
    int32_t minimumWidth = 0;
    int32_t minimumHeight = 0;
    int32_t highestSerialPort = 50;
};

struct SettingsCheck {
    Settings settings;
    // One entry per value that could not be used, as "TCP port 99999 -> 4000".
    std::vector<std::string> repaired;
};

// Checks every value of a loaded record against its range. Values that cannot be right
// (a negative or absurd size, a port above 65535, a KT-2 flag other than 0 or 1, an address
// with bytes no host name has) are replaced and listed; a sound window geometry that merely
// does not fit this screen is fitted onto it without being listed. Padding and the format
// number are carried unchanged.
SettingsCheck checkSettings(const Settings& loaded, const SettingsLimits& limits);

}  // namespace kt1
