#pragma once

namespace kt1 {

// What the version record of the executable says about the program, and the maker's contact
// points. The About window and the title show them.
inline constexpr const char* kApplicationTitle = "KT-1 Sony Protocol Analyzer";
inline constexpr const char* kProductName = "Sony Protocol Analyzer";
#ifdef KT1_VERSION
inline constexpr const char* kFileVersion = KT1_VERSION;
#else
inline constexpr const char* kFileVersion = "";
#endif
inline constexpr const char* kLegalNotice = "Free software of the KT-1 analyser project";
inline constexpr const char* kWebAddress = "https://example.com/kt1";
inline constexpr const char* kSupportPhone = "Tel. +1 555 0100";

}  // namespace kt1
