#include "engine/app/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/files/own_file.h"

namespace kt1 {

int32_t Settings::get(size_t at) const {
    const uint32_t v =
        static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
        static_cast<uint32_t>(bytes_[at + 2]) << 16 | static_cast<uint32_t>(bytes_[at + 3]) << 24;
    return static_cast<int32_t>(v);
}

void Settings::put(size_t at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

std::string Settings::serverAddress() const {
    const size_t n = std::min<size_t>(bytes_[24], kAddressMax);
    return std::string(reinterpret_cast<const char*>(&bytes_[25]), n);
}

void Settings::setServerAddress(std::string_view address) {
    const size_t n = std::min(address.size(), kAddressMax);
    bytes_[24] = static_cast<uint8_t>(n);
    std::memcpy(&bytes_[25], address.data(), n);
}

void Settings::setGeometry(int32_t top, int32_t left, int32_t width, int32_t height) {
    put(4, top);
    put(8, left);
    put(12, width);
    put(16, height);
}

void Settings::defaultconfig(int32_t designedTop, int32_t designedLeft) {
    setFormatNumber(1);
    setGeometry(designedTop, designedLeft, 0, 0);
    setSerialPort(1);
    setServerAddress(kDefaultServerAddress);
}

void Settings::repair() {
    if (bytes_[24] == 0) setServerAddress(kDefaultServerAddress);
    if (tcpPort() == 0) setTcpPort(kDefaultTcpPort);
}

void Settings::assignLeading(const uint8_t* data, size_t n) {
    std::memcpy(bytes_.data(), data, std::min(n, kSize));
}

LoadResult LoadConfig(Settings& settings, const std::string& path, std::string& error) {
    std::FILE* f = openOwnFile(path, FileAccess::Read);
    if (!f) {
        if (errno == ENOENT) return LoadResult::Missing;
        error = fileErrorReason(errno);
        return LoadResult::Unreadable;
    }
    std::array<uint8_t, Settings::kSize> buf{};
    const size_t n = std::fread(buf.data(), 1, buf.size(), f);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        error = std::strerror(err);
        return LoadResult::Unreadable;
    }
    settings.assignLeading(buf.data(), n);
    return LoadResult::Loaded;
}

bool SaveConfig(const Settings& settings, const std::string& path, std::string& error) {
    std::FILE* f = openOwnFile(path, FileAccess::Replace);
    if (!f) {
        error = fileErrorReason(errno);
        return false;
    }
    const auto& b = settings.bytes();
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) error = std::strerror(err);
    return ok;
}

std::string settingsFileName(std::string_view executableName) {
    const size_t dot = executableName.find('.');
    if (dot == std::string_view::npos) return std::string(executableName) + ".ini";
    return std::string(executableName.substr(0, dot + 1)) + "ini";
}

}  // namespace kt1

namespace kt1 {

namespace {
constexpr size_t kDialectMark = 49;
constexpr uint8_t kDialectMarkValue = 'D';
}  // namespace

Dialect Settings::dialect() const {
    if (bytes_[kDialectMark] != kDialectMarkValue) return Dialect::Sony;
    const uint8_t n = bytes_[kDialectMark + 1];
    return n <= static_cast<uint8_t>(Dialect::Amp) ? static_cast<Dialect>(n) : Dialect::Sony;
}

void Settings::setDialect(Dialect dialect) {
    bytes_[kDialectMark] = kDialectMarkValue;
    bytes_[kDialectMark + 1] = static_cast<uint8_t>(dialect);
}

}  // namespace kt1
