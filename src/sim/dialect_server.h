#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/base/frame.h"

namespace kt1::sim {

class Machine;

// The video servers among the machines: a clip server speaking the Odetics extensions, an
// AMP server, and a VDCP server on the same port. Each answers its own dialect's common
// commands and leaves the core table to the machine.
class DialectServer {
  public:
    enum class Kind : uint8_t { None, Odetics, Amp, Vdcp };
    // By the personality's name: "odetics", "amp" and "vdcp" are servers.
    explicit DialectServer(std::string_view personality);
    Kind kind() const { return kind_; }

    // The answer to a command of the server's own; none for one the machine answers. The
    // VDCP server answers everything: a 9-pin frame gets a VDCP Nak.
    std::optional<Frame> answer(Machine& machine, const Frame& command);

  private:
    std::optional<Frame> odetics(Machine& machine, const Frame& command);
    std::optional<Frame> amp(Machine& machine, const Frame& command);
    Frame vdcp(Machine& machine, const Frame& command);
    // The core command that carries out a dialect's transport command.
    void core(Machine& machine, uint8_t cmd1, uint8_t cmd2);

    Kind kind_;
    size_t listed_ = 0;  // the clip listing's place
    bool inCore_ = false;
};

// A VDCP message (STX, count, CMD-1, CMD-2, data, checksum) in a frame's bytes; data beyond
// what a frame holds is left off.
Frame vdcpMessage(uint8_t cmd1, uint8_t cmd2, const std::vector<uint8_t>& data);

// A VDCP Nak: 05 and its status, whose bits give the reasons as a 9-pin Nak's do.
Frame vdcpNak(uint8_t reason);

// Length of the message whose first bytes are `partial` on a link to this server: a VDCP
// server's messages say theirs in their second byte; 9-pin frames in CMD-1.
size_t messageLength(DialectServer::Kind kind, const std::vector<uint8_t>& partial);
// Whether a whole message's checksum holds, by the framing messageLength chose.
bool messageChecksumOk(DialectServer::Kind kind, const std::vector<uint8_t>& message);

}  // namespace kt1::sim
