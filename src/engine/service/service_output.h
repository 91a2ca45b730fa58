#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kt1 {

// What the service windows send and say. A frame is CMD-1, CMD-2 and the data bytes CMD-1
// promises; the receiver adds the checksum and puts it on the link (the transmitter's
// sendcmd). Messages are shown to the user.
class ServiceOutput {
  public:
    virtual ~ServiceOutput() = default;
    virtual void sendFrame(const uint8_t* bytes, size_t n) = 0;
    virtual void showMessage(const std::string& text) = 0;
};

// The message for a typed text that gives no number; nothing is sent after it.
inline constexpr std::string_view kNotANumber = "not a valid number";

// A typed number: hexadecimal after a leading "$", decimal otherwise; blanks around it are
// ignored. Nothing for an empty text, stray characters or a value above 0xFFFFFFFF.
std::optional<uint32_t> parseTypedNumber(std::string_view text);
// The text as hexadecimal digits alone (no "$"), as address fields take it.
std::optional<uint32_t> parseHex(std::string_view text);
// Blanks and control characters cut from both ends.
std::string_view trimmed(std::string_view text);

}  // namespace kt1
