#pragma once

#include <cstdio>
#include <string>

namespace kt1 {

// How a file of the program's own is opened.
enum class FileAccess {
    Read,       // as "rb"; a FIFO without a writer reads as empty rather than waiting
    Replace,    // as "wb": created, or emptied when it is there
    Update,     // as "r+b": a file that is there, written in place
    CreateNew,  // as "wb", only when nothing is at the path (EEXIST otherwise, a link included)
};

// Opens a file the program reads or writes for itself (settings, key file, traces, captures)
// without following a symbolic link in its place: a link planted there would otherwise make a
// write land on whatever file it names. Null on failure, with errno set.
std::FILE* openOwnFile(const std::string& path, FileAccess access);

// Opens a file the user named (an output of a tool, a map to read), following links: /dev/stdout
// or a link the user made are his to name. Like openOwnFile, the open never waits: a FIFO
// nobody reads is refused (ENXIO) instead of holding the program; a FIFO with no writer reads
// as empty.
std::FILE* openUserFile(const std::string& path, FileAccess access);

// The system's reason for errno `error`, except that a link refused by openOwnFile is named as
// such rather than as a loop of links, and a FIFO without a reader as such.
std::string fileErrorReason(int error);

}  // namespace kt1
