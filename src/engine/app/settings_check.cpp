#include "engine/app/settings_check.h"

#include <algorithm>

namespace kt1 {

namespace {

// No screen is this large; a window size or position beyond it is garbage, not a big desk.
constexpr int32_t kMaxPixels = 16384;
constexpr int32_t kHighestTcpPort = 65535;

std::string change(const char* what, int64_t from, int64_t to) {
    return std::string(what) + " " + std::to_string(from) + " -> " + std::to_string(to);
}

bool hostCharacter(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == ':' || c == '_';
}

// A saved size: 0 keeps the designed one; out of range is repaired to 0.
int32_t checkedSize(int32_t v, const char* what, std::vector<std::string>& repaired) {
    if (v >= 0 && v <= kMaxPixels) return v;
    repaired.push_back(change(what, v, 0) + " (designed size)");
    return 0;
}

int32_t checkedPosition(int32_t v, int32_t designed, const char* what,
                        std::vector<std::string>& repaired) {
    if (v >= -kMaxPixels && v <= kMaxPixels) return v;
    repaired.push_back(change(what, v, designed));
    return designed;
}

// Fits one axis: the size between the minimum and the screen, the window inside the screen.
void fitAxis(int32_t& position, int32_t& size, int32_t designed, int32_t minimum,
             int32_t screenStart, int32_t screenSize) {
    if (screenSize <= 0) return;
    int32_t shown = size > 0 ? size : designed;
    if (shown < minimum) shown = minimum;
    if (shown > screenSize) shown = std::max(minimum, screenSize);
    if (size > 0 || shown != designed) size = shown;
    const int32_t last = screenStart + screenSize - shown;
    position = std::clamp(position, screenStart, std::max(screenStart, last));
}

}  // namespace

SettingsCheck checkSettings(const Settings& loaded, const SettingsLimits& limits) {
    SettingsCheck result{loaded, {}};
    Settings& s = result.settings;
    std::vector<std::string>& repaired = result.repaired;

    int32_t width = checkedSize(s.width(), "window width", repaired);
    int32_t height = checkedSize(s.height(), "window height", repaired);
    int32_t left = checkedPosition(s.left(), limits.designedLeft, "window left", repaired);
    int32_t top = checkedPosition(s.top(), limits.designedTop, "window top", repaired);
    fitAxis(left, width, limits.designedWidth, limits.minimumWidth, limits.screenLeft,
            limits.screenWidth);
    fitAxis(top, height, limits.designedHeight, limits.minimumHeight, limits.screenTop,
            limits.screenHeight);
    s.setGeometry(top, left, width, height);

    if (s.serialPort() < 0 || s.serialPort() > limits.highestSerialPort) {
        repaired.push_back(change("serial port", s.serialPort(), 1));
        s.setSerialPort(1);
    }

    const uint8_t addressLength = s.bytes()[24];
    const std::string address = s.serverAddress();
    if (!std::all_of(address.begin(), address.end(),
                     [](char c) { return hostCharacter(static_cast<unsigned char>(c)); })) {
        repaired.push_back(std::string("server address (unreadable) -> ") +
                           Settings::kDefaultServerAddress);
        s.setServerAddress(Settings::kDefaultServerAddress);
    } else if (addressLength > Settings::kAddressMax) {
        repaired.push_back(change("server address length", addressLength,
                                  static_cast<int64_t>(Settings::kAddressMax)));
        s.setServerAddress(address);
    }

    if (s.tcpPort() < 0 || s.tcpPort() > kHighestTcpPort) {
        repaired.push_back(change("TCP port", s.tcpPort(), Settings::kDefaultTcpPort));
        s.setTcpPort(Settings::kDefaultTcpPort);
    }
    if (s.bytes()[48] > 1) {
        repaired.push_back(change("KT-2 option", s.bytes()[48], 0));
        s.setKt2(false);
    }
    s.repair();
    return result;
}

}  // namespace kt1
