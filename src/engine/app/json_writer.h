#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/tables/grid.h"

namespace kt1 {

// Texts are 8-bit: each byte is written as the character of the same code (as Latin-1),
// escaped as JSON requires. Bytes outside printable ASCII become \u00XX.
void appendJsonString(std::string& out, std::string_view text);
// The most writeJsonString writes for a text of n bytes: every byte escaped, and the quotes.
constexpr size_t jsonStringBound(size_t n) {
    return 6 * n + 2;
}
// appendJsonString's text written from `to` on, which has room for jsonStringBound(text.size())
// bytes; returns where it ends.
char* writeJsonString(std::string_view text, char* to);

// The visible cells of a grid as an array of rows, each an array of cell texts.
void appendJsonGrid(std::string& out, const Grid& grid);

}  // namespace kt1
