#pragma once

#include <array>
#include <cstdint>

#include "engine/link/transmit_buffer.h"

namespace kt1 {

// The macro keyboard's sixteen keys: control name, caption and the key number each presses on
// the machine's macro keypad. The record keys stand in the upper row, the others below.
struct MacroKey {
    const char* name;
    const char* caption;
    uint8_t number;
    const char* lamp;
};

inline constexpr std::array<MacroKey, 16> kMacroKeys{{
    {"Macro1", "A", 0, "Macro1Led"},
    {"Macro2", "B", 1, "Macro2Led"},
    {"Macro3", "C", 2, "Macro3Led"},
    {"Macro4", "D", 3, "Macro4Led"},
    {"Macro5", "E/Macro", 4, "Macro5Led"},
    {"Macro6", "Bank 1", 5, "Macro6Led"},
    {"Macro7", "Bank 2", 6, "Macro7Led"},
    {"Macro8", "Chase", 7, "Macro8Led"},
    {"Rec1", "Rec1", 8, "Rec1Led"},
    {"Rec2", "Rec 2", 9, "Rec2Led"},
    {"Rec3", "Rec 3", 10, "Rec3Led"},
    {"Rec4", "Rec 4", 11, "Rec4Led"},
    {"Rec5", "Rec 5", 12, "Rec5Led"},
    {"Rec6", "Rec 6", 13, "Rec6Led"},
    {"Rec7", "Rec 7", 14, "Rec7Led"},
    {"Rec8", "Rec 8", 15, "Rec8Led"},
}};

// C0 59: the machine's macro tally, asked for while the keyboard is shown.
inline constexpr std::array<uint8_t, 2> kMacroTallyRequest{0xC0, 0x59};

// A key press: C1 58 with the key number, which the caller has put into the first data byte.
inline void Macrocmd(TransmitBuffer& tx) {
    tx.setByte(0, 0xC1);
    tx.setByte(1, 0x58);
    tx.sendcmd();
}

// The click of the key with this number.
inline void sendMacroKey(TransmitBuffer& tx, uint8_t number) {
    tx.setByte(2, number);
    Macrocmd(tx);
}

}  // namespace kt1
