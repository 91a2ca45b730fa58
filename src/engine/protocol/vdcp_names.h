#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kt1 {

// Names a VDCP message (STX, count, CMD-1, CMD-2, data, checksum), an Ack (04) or a Nak (05
// and its status) into `name`. CMD-1's high nibble is the command type (bit 3 set: with
// data), its low nibble the unit; a sense request's answer sets bit 7 of CMD-2.
void vdcpName(const uint8_t* message, size_t n, std::string& name);

// The message as hexadecimal text, "V: 02 02 10 01 EF ".
void appendVdcpLine(const uint8_t* message, size_t n, std::string& out);

}  // namespace kt1
