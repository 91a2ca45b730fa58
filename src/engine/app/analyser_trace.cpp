#include "engine/app/analyser.h"

// Where the tables meet the trace files.

namespace kt1 {

void Analyser::tracecmd() {}

void Analyser::tall() {}

void Analyser::writeCommandTraceLine(const std::string& line) { (void)line; }

}  // namespace kt1
