#include "sim/service_memory.h"

#include <cstdio>
#include <cstring>

namespace kt1::sim {

const std::array<MemorySymbol, 11> kMemorySymbols = {{
    {"allstat", kStatusBlock},
    {"vmcnrmb", kVirtualBlock},
    {"s9rmba", kMachineBlock},
    {"s9rmbb", kMachineBlock + 1 * kMachineBlockSize},
    {"s9rmbc", kMachineBlock + 2 * kMachineBlockSize},
    {"s9rmbd", kMachineBlock + 3 * kMachineBlockSize},
    {"s9rmbe", kMachineBlock + 4 * kMachineBlockSize},
    {"s9rmbf", kMachineBlock + 5 * kMachineBlockSize},
    {"s9rmbg", kMachineBlock + 6 * kMachineBlockSize},
    {"s9rmbh", kMachineBlock + 7 * kMachineBlockSize},
    {"eepimage", kEepromImage},
}};

ServiceMemory::ServiceMemory() : memory_(kMemorySize, 0), eeprom_(kEepromSize, 0xFF) {
    // A fresh part reads FF; the first bytes hold the unit's identity and serial number.
    const char identity[] = "KT-1 SIM 0001";
    std::memcpy(eeprom_.data(), identity, sizeof identity - 1);
    for (size_t i = 0; i < kEepromImageSize; ++i) memory_[kEepromImage + i] = eeprom_[i];
}

void ServiceMemory::write(uint16_t address, uint8_t value) {
    memory_[address] = value;
    if (address >= kEepromImage && address < kEepromImage + kEepromImageSize)
        eeprom_[address - kEepromImage] = value;
}

void ServiceMemory::writeBlock(uint16_t address, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) memory_[static_cast<uint16_t>(address + i)] = bytes[i];
}

void writeSymbolMap(std::ostream& out) {
    char line[64];
    for (const MemorySymbol& s : kMemorySymbols) {
        std::snprintf(line, sizeof line, "DSEG    %-12s    %08X\n", s.name, s.address);
        out << line;
    }
}

}  // namespace kt1::sim
