#pragma once

#include <string>
#include <vector>

namespace kt1 {

// The protocol reference that kt1 opens as s9prot.txt and `kt1dump --vocabulary` prints:
// every command, reply and extension the analyser names, with its codes. It is read off the
// decoders themselves, so it can never disagree with what the tables show.
std::string vocabularyListing();

// One machine type of the device-type reply 1X 11: DATA-1's family (high nibble), DATA-2
// and, for the models told apart by a further byte, that byte's place and value.
struct MachineType {
    int family = 0;
    int model = 0;
    int extraByte = 0;  // 0: none; 4: DATA-4
    int extraValue = 0;
    std::string name;
};

// Every machine type the device-type decoder knows, family by family.
std::vector<MachineType> machineTypes();

}  // namespace kt1
