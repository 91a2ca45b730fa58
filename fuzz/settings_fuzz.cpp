// The settings loader on arbitrary files: loading never fails on content, the repairs hold,
// and a record written and read back is the same record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/app/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kt1;
    const std::string path = fuzz::writeScratch("settings.ini", data, size);
    Settings s;
    s.defaultconfig(0, 0);
    std::string error;
    if (LoadConfig(s, path, error) == LoadResult::Unreadable) __builtin_trap();
    s.repair();
    if (s.serverAddress().empty() || s.serverAddress().size() > Settings::kAddressMax ||
        s.tcpPort() == 0) {
        __builtin_trap();
    }
    const std::string copy = fuzz::scratchFolder() + "copy.ini";
    if (!SaveConfig(s, copy, error)) __builtin_trap();
    Settings back;
    if (LoadConfig(back, copy, error) != LoadResult::Loaded || back.bytes() != s.bytes()) {
        __builtin_trap();
    }
    return 0;
}
