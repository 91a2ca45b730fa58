#include "transport/packet_dump.h"

namespace kt1 {

QString dumpLine(const char* prefix, const uint8_t* bytes, size_t n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString line = QString::fromLatin1(prefix);
    line.reserve(kDumpLineLimit + 3);
    for (size_t i = 0; i < n && line.size() < kDumpLineLimit; ++i) {
        line += QLatin1Char(kHex[bytes[i] >> 4]);
        line += QLatin1Char(kHex[bytes[i] & 0x0F]);
        line += QLatin1Char(' ');
    }
    line.truncate(kDumpLineLimit);
    return line;
}

}  // namespace kt1
