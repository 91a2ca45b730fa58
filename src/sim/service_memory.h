#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace kt1::sim {

// Memory and EEPROM of the simulated interface, read and written by the service messages.
// Some addresses hold live variables of the machine (see the symbol table), refreshed by the
// machine before every read.
class ServiceMemory {
  public:
    static constexpr size_t kMemorySize = 0x10000;
    static constexpr size_t kEepromSize = 0x1000;

    ServiceMemory();

    uint8_t read(uint16_t address) const { return memory_[address]; }
    // A write into the EEPROM's image in memory also writes the EEPROM.
    void write(uint16_t address, uint8_t value);
    void writeBlock(uint16_t address, const uint8_t* bytes, size_t n);
    // The EEPROM answers on every address; its address lines wrap at its size.
    uint8_t eeprom(uint16_t address) const { return eeprom_[address % kEepromSize]; }

  private:
    std::vector<uint8_t> memory_;
    std::vector<uint8_t> eeprom_;
};

// Where the interface keeps its variables. The machine block holds one machine's state; its
// variables sit at fixed offsets within it.
struct MemorySymbol {
    const char* name;
    uint16_t address;
};
inline constexpr uint16_t kMachineBlock = 0x26DA;  // s9rmba, the selected machine
inline constexpr uint16_t kVirtualBlock = 0x264D;  // vmcnrmb, the virtual machine
inline constexpr uint16_t kStatusBlock = 0x251E;   // allstat, the 16 status bytes
inline constexpr uint16_t kMachineBlockSize = 0x40;
inline constexpr uint16_t kMachineBlocks = 8;     // s9rmba to s9rmbh
inline constexpr uint16_t kEepromImage = 0x3000;  // eepimage: the EEPROM's first bytes
inline constexpr uint16_t kEepromImageSize = 0x100;

namespace block {
inline constexpr uint16_t kPosition = 0;    // pozdta: timecode bytes, frames first
inline constexpr uint16_t kTally = 4;       // tally code
inline constexpr uint16_t kStatus1 = 5;     // s9status
inline constexpr uint16_t kStatus2 = 6;     // s9stat2
inline constexpr uint16_t kSyncError = 7;   // syncerr
inline constexpr uint16_t kFrameRate = 8;   // s9frm: frames per second
inline constexpr uint16_t kStatus3 = 20;    // s9stat3
inline constexpr uint16_t kStatus4 = 21;    // s9stat4
inline constexpr uint16_t kStandard = 22;   // s9std
inline constexpr uint16_t kLastTally = 35;  // lasttally
}  // namespace block

extern const std::array<MemorySymbol, 11> kMemorySymbols;

// Writes the symbol map the XMega service window reads: "DSEG", the name and the address
// as eight hexadecimal digits, one symbol a line.
void writeSymbolMap(std::ostream& out);

}  // namespace kt1::sim
