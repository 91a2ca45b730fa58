#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/protocol/dialect.h"

namespace kt1 {

// The 52-byte settings record, kept exactly as it is stored: 32-bit little-endian integers,
// a length-prefixed server address and padding that is carried unchanged.
class Settings {
  public:
    static constexpr size_t kSize = 52;
    static constexpr size_t kAddressMax = 16;
    static constexpr const char* kDefaultServerAddress = "127.0.0.1";
    static constexpr int32_t kDefaultTcpPort = 4000;

    int32_t formatNumber() const { return get(0); }
    int32_t top() const { return get(4); }
    int32_t left() const { return get(8); }
    int32_t width() const { return get(12); }
    int32_t height() const { return get(16); }
    int32_t serialPort() const { return get(20); }
    std::string serverAddress() const;
    int32_t tcpPort() const { return get(44); }
    bool kt2() const { return bytes_[48] != 0; }

    void setFormatNumber(int32_t v) { put(0, v); }
    void setGeometry(int32_t top, int32_t left, int32_t width, int32_t height);
    void setSerialPort(int32_t v) { put(20, v); }
    // Stores at most 16 characters.
    void setServerAddress(std::string_view address);
    void setTcpPort(int32_t v) { put(44, v); }
    void setKt2(bool on) { bytes_[48] = on ? 1 : 0; }
    // The link's dialect, in the padding behind the KT-2 byte: a mark, then its number. A
    // record without the mark (written before, its padding whatever its writer left) reads
    // as sony, and so does a number this program does not know.
    Dialect dialect() const;
    void setDialect(Dialect dialect);

    // The defaults; the TCP port, the KT-2 option and the padding are left as they are.
    void defaultconfig(int32_t designedTop, int32_t designedLeft);
    // An empty server address gets the default back, a TCP port of 0 becomes 4000.
    void repair();

    const std::array<uint8_t, kSize>& bytes() const { return bytes_; }
    // Overwrites the leading n bytes (a short file fills only what it holds).
    void assignLeading(const uint8_t* data, size_t n);

  private:
    int32_t get(size_t at) const;
    void put(size_t at, int32_t v);
    std::array<uint8_t, kSize> bytes_{};
};

enum class LoadResult { Missing, Loaded, Unreadable };

// Reads one record over the settings; a missing file changes nothing. On Unreadable, error
// holds the system's reason and the settings are unchanged.
LoadResult LoadConfig(Settings& settings, const std::string& path, std::string& error);
// Writes the record, replacing any earlier file; false with the system's reason on failure.
bool SaveConfig(const Settings& settings, const std::string& path, std::string& error);

// The settings file's name for an executable: its name cut after the first "." plus "ini";
// a name without a dot gets ".ini" appended.
std::string settingsFileName(std::string_view executableName);

}  // namespace kt1
