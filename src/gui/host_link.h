#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace kt1 {

// What the desktop's host needs of the links: where the engine's frames go, the serial port's
// DTR line and what the port chooser says of a port that failed. The host knows the links
// through this alone.
class HostLink {
  public:
    // Sends one finished frame on the chosen link; nothing when none is chosen.
    virtual void send(const uint8_t* bytes, size_t n) = 0;
    virtual bool linkChosen() const = 0;
    virtual void setSerialDtr(bool on) = 0;
    virtual bool serialPortOpen() const = 0;
    // Empty when no port failed to open.
    virtual QString portProblem() const = 0;

  protected:
    ~HostLink() = default;
};

}  // namespace kt1
