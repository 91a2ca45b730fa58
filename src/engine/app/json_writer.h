#pragma once

#include <string>
#include <string_view>

#include "engine/tables/grid.h"

namespace kt1 {

// Texts are 8-bit: each byte is written as the character of the same code (as Latin-1),
// escaped as JSON requires. Bytes outside printable ASCII become \u00XX.
void appendJsonString(std::string& out, std::string_view text);

// The visible cells of a grid as an array of rows, each an array of cell texts.
void appendJsonGrid(std::string& out, const Grid& grid);

}  // namespace kt1
