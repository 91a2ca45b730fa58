#pragma once

namespace kt1 {

// What the version record of the executable says about the program, and the support contact.
// The About window, the title and the Help menu show them.
inline constexpr const char* kApplicationTitle = "KT-1 Sony Protocol Analyzer";
inline constexpr const char* kProductName = "Sony Protocol Analyzer";
#ifdef KT1_VERSION
inline constexpr const char* kFileVersion = KT1_VERSION;
#else
inline constexpr const char* kFileVersion = "";
#endif
inline constexpr const char* kLegalNotice = "Free software of the KT-1 analyser project";
// Who answers support requests, as given when this copy was built (KT1_SUPPORT_CONTACT);
// empty when nobody was named.
#ifdef KT1_SUPPORT_CONTACT
inline constexpr const char* kSupportContact = KT1_SUPPORT_CONTACT;
#else
inline constexpr const char* kSupportContact = "";
#endif

}  // namespace kt1
