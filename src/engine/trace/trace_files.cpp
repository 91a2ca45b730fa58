#include "engine/trace/trace_files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/files/own_file.h"
#include "engine/trace/trace_ring.h"

namespace kt1 {

bool TraceFile::fail(const std::string& what) {
    error_ = "I/O error " + what + " " + path_ + ": " + fileErrorReason(errno);
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return false;
}

bool TraceFile::create(const std::string& path, bool ownFolder) {
    close();
    path_ = path;
    error_.clear();
    file_ = ownFolder ? openOwnFile(path, FileAccess::Replace)
                      : openUserFile(path, FileAccess::Replace);
    if (!file_) return fail("creating");
    return true;
}

bool TraceFile::writeLine(std::string_view line, bool flush) {
    if (!file_) return false;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fwrite("\r\n", 1, 2, file_) != 2 || (flush && std::fflush(file_) != 0)) {
        return fail("writing");
    }
    return true;
}

bool TraceFile::close() {
    if (!file_) return true;
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) return fail("closing");
    return true;
}

bool ensureFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    if (std::filesystem::create_directories(folder, ec) || std::filesystem::is_directory(folder)) {
        return true;
    }
    error = "I/O error creating the folder " + folder + ": " + ec.message();
    return false;
}

bool dumpTraceRing(const TraceRing& ring, const std::string& path, std::string& error,
                   bool ownFolder) {
    TraceFile file;
    bool ok = file.create(path, ownFolder) && file.writeLine("Time Source: Data", false);
    std::string line;
    for (int i = 0; ok && i < ring.size(); ++i) {
        line.clear();
        ring.appendLine(i, line);
        ok = file.writeLine(line, false);
    }
    ok = ok && file.close();
    if (!ok) error = file.error();
    return ok;
}

}  // namespace kt1
