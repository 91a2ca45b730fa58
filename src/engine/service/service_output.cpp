#include "engine/service/service_output.h"

namespace kt1 {
namespace {

std::optional<uint32_t> parseDigits(std::string_view text, uint32_t base) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

std::optional<uint32_t> parseTypedNumber(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '$') return parseDigits(text.substr(1), 16);
    return parseDigits(text, 10);
}

std::optional<uint32_t> parseHex(std::string_view text) {
    return parseDigits(trimmed(text), 16);
}

}  // namespace kt1
