#pragma once

#include <string>

namespace kt1 {

class Analyser;

// The analyser's visible state as one JSON object (kt1dump --state). Keys are a public
// interface: add new ones, never rename.
std::string stateJson(const Analyser& analyser);

}  // namespace kt1
